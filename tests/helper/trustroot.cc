// trustroot CERTIFICATE: adds a CA certificate (PEM or DER file) to the
// current user's "ROOT" system store of the Wine prefix it runs in, so that
// TLS there trusts servers whose certificates that CA signed. Exit codes: 0 added,
// 1 bad use, 2 the file cannot be read or holds no certificate, 3 the store
// refused it.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool read_file(const char* path, std::string& data) {
  FILE* file = fopen(path, "rb");
  if (!file)
    return false;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, file)) > 0)
    data.append(buffer, count);
  fclose(file);
  return true;
}

// The DER bytes of the certificate: the file itself, or decoded from PEM.
std::vector<BYTE> der_of(const std::string& data) {
  if (data.find("-----BEGIN") == std::string::npos)
    return std::vector<BYTE>(data.begin(), data.end());
  DWORD size = 0;
  if (!CryptStringToBinaryA(data.c_str(), data.size(), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr))
    return {};
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(data.c_str(), data.size(), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                            nullptr, nullptr))
    return {};
  der.resize(size);
  return der;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: trustroot CERTIFICATE\n");
    return 1;
  }
  std::string data;
  if (!read_file(argv[1], data)) {
    fprintf(stderr, "trustroot: cannot read %s\n", argv[1]);
    return 2;
  }
  std::vector<BYTE> der = der_of(data);
  if (der.empty()) {
    fprintf(stderr, "trustroot: no certificate in %s\n", argv[1]);
    return 2;
  }
  if (!CertAddEncodedCertificateToSystemStoreA("ROOT", der.data(), der.size())) {
    fprintf(stderr, "trustroot: the ROOT store refused %s (error %lu)\n", argv[1], GetLastError());
    return 3;
  }
  return 0;
}
