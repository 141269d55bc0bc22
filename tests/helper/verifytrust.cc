// verifytrust PATH: asks WinVerifyTrust (the Authenticode policy,
// WINTRUST_ACTION_GENERIC_VERIFY_V2, no UI, no revocation fetches) about
// PATH's signature and prints its answer as "trust 0x%08lx". Exit codes:
// 0 trusted, 1 not trusted, 2 bad use.
#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: verifytrust PATH\n");
    return 2;
  }
  // WINTRUST_FILE_INFO takes a wide path only: the ANSI argument converted.
  int length = MultiByteToWideChar(CP_ACP, 0, argv[1], -1, nullptr, 0);
  if (length <= 0) {
    fprintf(stderr, "verifytrust: cannot convert %s\n", argv[1]);
    return 2;
  }
  std::vector<wchar_t> path(static_cast<size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path.data(), length);

  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.data();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  printf("trust 0x%08lx\n", static_cast<unsigned long>(status));
  return status == ERROR_SUCCESS ? 0 : 1;
}
