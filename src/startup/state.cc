#include "startup/state.h"

void* app_instance = nullptr;
std::string local_dir;
int source = 0;
bool unattended_mode = false;
bool express_mode = false;
bool test_mode = false;
bool safe_mode = false;
int exit_msg = 0;
