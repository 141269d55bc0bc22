// Stands in for the root's bash in the install tests: takes "-c WORD",
// reads WORD as a POSIX shell would (quotes and backslashes), and writes
// what it was asked to run and the environment it got into
// %KARTOVA_ROOT%\bash-run.txt. Exits with 0, or 2 on a bad command line.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The words of a shell command string (single quotes, double quotes
// without expansions, backslashes outside quotes).
bool split_words(const std::string& text, std::string& first, int& count) {
  std::string word;
  bool in_word = false;
  count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      if (end == std::string::npos)
        return false;
      word += text.substr(i + 1, end - i - 1);
      i = end;
      in_word = true;
    } else if (c == '"') {
      size_t end = text.find('"', i + 1);
      if (end == std::string::npos)
        return false;
      word += text.substr(i + 1, end - i - 1);
      i = end;
      in_word = true;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == ';' || c == '&' || c == '|') {
      if (in_word && count++ == 0)
        first = word;
      word.clear();
      in_word = false;
      if (c != ' ' && c != '\t')
        ++count; // an operator: another command follows
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word && count++ == 0)
    first = word;
  return true;
}

std::string env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "<unset>";
}

} // namespace

int main(int argc, char** argv) {
  std::string root = env("KARTOVA_ROOT");
  FILE* out = fopen((root + "\\bash-run.txt").c_str(), "ab");
  if (!out)
    return 2;
  std::string script;
  int words = 0;
  bool ok = argc == 3 && std::string(argv[1]) == "-c" && split_words(argv[2], script, words);
  fprintf(out, "args=%d\nwords=%d\nscript=%s\n", argc - 1, words, script.c_str());
  std::string native = root + script;
  for (char& c : native)
    if (c == '/')
      c = '\\';
  FILE* probe = fopen(native.c_str(), "rb");
  fprintf(out, "exists=%d\n", probe != nullptr);
  if (probe)
    fclose(probe);
  fprintf(out, "root=%s\nmsys=%s\nstartmenu=%s\nferrix=%s\n", root.c_str(),
          env("KARTOVA_ROOT_MSYS").c_str(), env("KARTOVA_STARTMENU").c_str(),
          env("FERRIX").c_str());
  fprintf(out, "path=%s\n", env("PATH").c_str());
  fclose(out);
  printf("fake bash ran %s\n", script.c_str());
  return ok ? 0 : 2;
}
