// The mount table: POSIX paths inside the installation root mapped to native
// directories, kept in the registry under HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE.
#pragma once

#include <string>

enum RootTextMode { ROOT_TEXT = 505, ROOT_BINARY = 506 };
enum RootScope { ROOT_ALL_USERS = 525, ROOT_JUST_ME = 526 };

extern int root_text;  // ROOT_TEXT or ROOT_BINARY, set by load_mounts
extern int root_scope; // ROOT_ALL_USERS or ROOT_JUST_ME, set by load_mounts

// Size of the in-memory table; further mounts in the registry are ignored.
const int MAX_MOUNTS = 255;

void load_mounts();
void add_mount(const std::string& posix, const std::string& native, bool text_mode,
               bool system_wide);
void delete_mount(const std::string& posix);
void set_frxdrive_flags(bool text_mode, bool system_wide);

std::string get_root_dir();
void set_root_dir(const std::string& native);
// A root read from the registry or set in this run, not the default that
// load_mounts makes up when the registry names none.
bool root_is_chosen();

// Native path of a POSIX path inside the root ("" when no mount covers it).
std::string to_native_path(const std::string& posix);

// "etc//setup/x" -> "/etc/setup/x".
std::string normalise_frx_path(const std::string& path);

// Number of mounts in the table (the root included).
int mount_count();

// The product part of the mounts key "Software\Tavisk\<product>\mounts v2".
// Tests point it at a private key; the program never changes it.
extern std::string mount_key_product;
std::string mounts_key_path();
