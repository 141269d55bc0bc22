#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "startup/option.h"
#include "startup/options.h"

namespace {
// Current value of every program option as text ("1"/"0" for flags).
std::map<std::string, std::string> option_values() {
  // An option type with no branch below would be absent from both the expected and the actual map
  // and so go unchecked; a new type needs its own branch.
  std::map<std::string, std::string> values;
  for (Option* option : GetOption::get_instance().options()) {
    if (auto* flag = dynamic_cast<BoolOption*>(option))
      values[option->long_option()] = flag->value() ? "1" : "0";
    else if (auto* text = dynamic_cast<StringOption*>(option))
      values[option->long_option()] = text->value();
    else if (auto* count = dynamic_cast<CountOption*>(option))
      values[option->long_option()] = std::to_string(count->value());
  }
  return values;
}

// Called at both ends of a table case: first so that the snapshot holds true defaults, then so
// that later tests do not see the parsed values.
void reset_options() {
  for (Option* option : GetOption::get_instance().options())
    option->reset();
}

// The keys of changed are long names without dashes. They are compared only when accepted is true,
// so rejected rows leave the map empty.
struct CommandLineCase {
  std::vector<std::string> arguments;
  bool accepted;
  std::map<std::string, std::string> changed; // options that differ from their defaults
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, ParsesAsSpecified) {
  const CommandLineCase& c = GetParam();
  reset_options();
  // Taken after the reset and then overlaid with the changes, so an option that changes without
  // being listed fails the comparison too.
  std::map<std::string, std::string> expected = option_values();
  for (const auto& change : c.changed)
    expected[change.first] = change.second;

  std::vector<std::string> vector_text = {"setup.exe"};
  vector_text.insert(vector_text.end(), c.arguments.begin(), c.arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the characters inside vector_text, so it must not grow from here on: a
  // reallocation could leave them dangling.
  for (auto& text : vector_text)
    argv.push_back(&text[0]);
  // The closing null is not counted as an argument. For {"-q"} argv holds three pointers and
  // process is told 2.
  argv.push_back(nullptr);

  EXPECT_EQ(GetOption::get_instance().process(int(argv.size() - 1), argv.data(), nullptr),
            c.accepted);
  // After a rejected line the values are not compared. With -q --bogus -n, for instance, nothing
  // is claimed about quiet-mode.
  if (c.accepted) {
    EXPECT_EQ(option_values(), expected);
  }
  reset_options();
}

const CommandLineCase command_lines[] = {
    {{}, true, {}},
    {{"-q", "-R", "C:\\x"}, true, {{"quiet-mode", "1"}, {"root", "C:\\x"}}},
    {{"--root=C:\\x"}, true, {{"root", "C:\\x"}}},
    {{"--root", "C:\\x"}, true, {{"root", "C:\\x"}}},
    {{"--root=a=b"}, true, {{"root", "a=b"}}},
    {{"--root="}, false, {}},
    {{"--root"}, false, {}},
    {{"--root", "--quiet-mode"}, false, {}},
    {{"-R", "-q"}, false, {}},
    {{"-R", "-"}, true, {{"root", "-"}}},
    {{"-R", "---x"}, true, {{"root", "---x"}}},
    {{"-R=C:\\x"}, true, {{"root", "C:\\x"}}},
    {{"-R="}, false, {}},
    {{"-RC:\\x"}, false, {}},
    {{"-nNd"}, true, {{"no-shortcuts", "1"}, {"no-startmenu", "1"}, {"no-desktop", "1"}}},
    {{"-qR", "C:\\x"}, true, {{"quiet-mode", "1"}, {"root", "C:\\x"}}},
    {{"-qx"}, false, {}},
    {{"-q=1"}, false, {}},
    {{"--quiet-mode=yes"}, false, {}},
    {{"--quiet"}, true, {{"quiet", "1"}, {"quiet-mode", "0"}}},
    {{"--quiet", "--quiet-mode"}, true, {{"quiet", "1"}, {"quiet-mode", "1"}}},
    {{"--quiet-mode"}, true, {{"quiet", "0"}, {"quiet-mode", "1"}}},
    {{"--quiet=1"}, false, {}},
    // Both names begin the text: the longer one is meant.
    {{"--quiet-modeX"}, true, {{"quiet-mode", "1"}, {"quiet", "0"}}},
    {{"---q", "-", "foo"}, true, {}},
    {{"-a"}, true, {{"advanced", "0"}}},
    {{"-a", "--advanced"}, true, {{"advanced", "0"}}},
    {{"-x"}, false, {}},
    {{"--connections=1"}, true, {{"connections", "1"}}},
    {{"--connections", "16"}, true, {{"connections", "16"}}},
    {{"--connections=016", "-q"}, true, {{"connections", "16"}, {"quiet-mode", "1"}}},
    {{"--connections=0"}, false, {}},
    {{"--connections=17"}, false, {}},
    {{"--connections=99999999999999999999"}, false, {}},
    {{"--connections=-2"}, false, {}},
    {{"--connections=4x"}, false, {}},
    {{"--connections= 4"}, false, {}},
    {{"--connections="}, false, {}},
    {{"--connections"}, false, {}},
    {{"--connections", "-q"}, false, {}},
    {{"-c", "4"}, false, {}}, // no short form
    {{"-q", "-c4"}, false, {}},
    {{"-q", "--bogus", "-n"}, false, {}},
    {{"-h", "--safe", "-l", "D:\\pkgs", "-p", "proxy:8080", "-s", "http://m/"},
     true,
     {{"help", "1"},
      {"safe", "1"},
      {"local-package-dir", "D:\\pkgs"},
      {"proxy", "proxy:8080"},
      {"site", "http://m/"}}},
    {{"-ADLrSt"},
     true,
     {{"disable-buggy-antivirus", "1"},
      {"download", "1"},
      {"local-install", "1"},
      {"no-replaceonreboot", "1"},
      {"safe", "1"},
      {"test", "1"}}},
    // Long form only: no letter stands for it, not even the empty one.
    {{"--allow-unsigned", "-q"}, true, {{"allow-unsigned", "1"}, {"quiet-mode", "1"}}},
    {{"--allow-unsigned=yes"}, false, {}},
    {{"-", "---allow-unsigned"}, true, {}},
    // No other name is a prefix of it, nor it of another.
    {{"--allow-older-catalogue", "--allow-unsigned"},
     true,
     {{"allow-older-catalogue", "1"}, {"allow-unsigned", "1"}}},
    {{"--allow-older"}, false, {}},
    // The scripted-install options: long forms, no name a prefix of another's.
    {{"--packages=a,b", "--remove-packages", "c", "--categories=Devel"},
     true,
     {{"packages", "a,b"}, {"remove-packages", "c"}, {"categories", "Devel"}}},
    {{"--network-install", "--dry-run", "--report=C:\\r.json"},
     true,
     {{"network-install", "1"}, {"dry-run", "1"}, {"report", "C:\\r.json"}}},
    {{"--packages="}, false, {}},
    {{"--report"}, false, {}},
    {{"--dry-run=yes"}, false, {}},
};

// Rows are numbered from 0 in the test names, so a row inserted in the middle renames the cases
// after it.
INSTANTIATE_TEST_SUITE_P(Table, CommandLine, testing::ValuesIn(command_lines));

TEST(CommandLineLists, NonOptionsAreKeptAndTheDefaultOptionTakesThem) {
  OptionSet set;
  BoolOption flag(false, 'f', "flag", "A flag", set);
  StringOption sink("", 'z', "sink", "Takes non-options", false, set);
  // This overload takes no program name: the first element is already an argument. The flag
  // between two non-options must still be seen, so a non-option does not end the parsing.
  ASSERT_TRUE(set.process({"---q", "-f", "-", "foo"}, nullptr));
  EXPECT_EQ(set.non_options(), (std::vector<std::string>{"---q", "-", "foo"}));
  EXPECT_TRUE(flag);

  // With a default option each non-option is stored in it, so bar replaces foo. The empty list
  // below also shows that the three entries of the previous call are not carried over.
  ASSERT_TRUE(set.process({"foo", "bar"}, &sink));
  EXPECT_EQ(sink.value(), "bar");
  EXPECT_TRUE(set.non_options().empty());

  OptionSet empty;
  // With nothing registered -f is unknown, while having no arguments at all still succeeds.
  EXPECT_FALSE(empty.process({"-f"}, nullptr));
  EXPECT_TRUE(empty.process({}, nullptr));
}

TEST(CommandLineLookup, LastMatchingOptionWins) {
  OptionSet set;
  BoolOption first(false, 'x', "foo", "First", set);
  BoolOption second(false, 'x', "foobar", "Second", set);
  // Both options match here, since "foobar" starts with "foo"; the one registered later wins.
  // Further down, --foo is too short for the second and reaches the first, and the shared letter x
  // again goes to the later one.
  ASSERT_TRUE(set.process({"--foobar"}, nullptr));
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);

  // Parsing does not clear earlier values, so second must be reset before the test can show that
  // --foo leaves it alone.
  second.reset();
  ASSERT_TRUE(set.process({"--foo"}, nullptr));
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);

  first.reset();
  ASSERT_TRUE(set.process({"-x"}, nullptr));
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
}

TEST(CommandLineOptionalValue, MissingValueIsNoError) {
  OptionSet set;
  StringOption level("dflt", 'o', "opt", "Optional value", true, set);
  BoolOption flag(false, 'f', "flag", "A flag", set);
  // An optional value shows as a single colon after the letter.
  EXPECT_EQ(level.short_option(), "o:");
  EXPECT_EQ(level.argument_kind(), ARG_OPTIONAL);

  ASSERT_TRUE(set.process({"-o", "-f"}, nullptr));
  EXPECT_EQ(level.value(), "dflt");
  EXPECT_TRUE(flag); // the option-looking argument is processed next

  flag.reset();
  ASSERT_TRUE(set.process({"-of"}, nullptr)); // the rest goes back as -f
  EXPECT_EQ(level.value(), "dflt");
  EXPECT_TRUE(flag);

  ASSERT_TRUE(set.process({"--opt", "v1"}, nullptr));
  EXPECT_EQ(level.value(), "v1");
  ASSERT_TRUE(set.process({"-o=v2"}, nullptr));
  EXPECT_EQ(level.value(), "v2");
  // Without a value the option keeps what it has, here v2 from the call before; it does not go
  // back to dflt.
  ASSERT_TRUE(set.process({"--opt"}, nullptr));
  EXPECT_EQ(level.value(), "v2");
  // The value may be left out, but an equals sign with nothing after it is still an error.
  EXPECT_FALSE(set.process({"--opt="}, nullptr));
  EXPECT_FALSE(set.process({"-o="}, nullptr));
}

TEST(CommandLineUsage, WrapsHelpTextsAtColumn40) {
  std::ostringstream usage;
  GetOption::get_instance().print_usage(usage);
  const std::string pad(40, ' ');
  const std::string expected =
      " -A --disable-buggy-antivirus           Disable known or suspected buggy anti\n" + pad +
      "virus software packages during\n" + pad +
      "execution.\n"
      " -n --no-shortcuts                      Disable creation of desktop and start\n" +
      pad +
      "menu shortcuts\n"
      " -N --no-startmenu                      Disable creation of start menu shortcut\n"
      " -d --no-desktop                        Disable creation of desktop shortcut\n"
      " -r --no-replaceonreboot                Disable replacing in-use files on next\n" +
      pad +
      "reboot.\n"
      " -l --local-package-dir                 Local package directory\n"
      " -q --quiet-mode                        Unattended setup mode\n"
      " -h --help                              print help\n"
      " -p --proxy                             HTTP/FTP proxy (host:port)\n"
      " -R --root                              Root installation directory\n"
      " -s --site                              Download site\n"
      " -D --download                          Download from internet\n"
      " -L --local-install                     Install from local directory\n"
      " -t --test                              Use setup_test.ini\n"
      " -a --advanced                          Advanced install (as opposed to Express)\n"
      " -S --safe                              Safe Mode (Skip some admin actions)\n"
      "    --allow-unsigned                    Accept a catalogue that has no signature\n"
      "    --allow-older-catalogue             Accept a signed catalogue older than\n" +
      pad +
      "the last one used\n"
      "    --connections                       Archives downloaded at once, 1 to 16\n" +
      pad +
      "(default 4)\n"
      "    --packages                          Packages to install (comma-separated)\n"
      "    --remove-packages                   Installed packages to uninstall\n" +
      pad +
      "(comma-separated)\n"
      "    --categories                        Install every package of these\n" +
      pad +
      "categories (comma-separated)\n"
      "    --network-install                   Download and install\n"
      "    --dry-run                           Print what would be done, change nothing\n"
      "    --report                            Write a JSON report of the run to this\n" +
      pad + "file\n"
      "    --quiet                             Console: errors and summary only\n";
  EXPECT_EQ(usage.str(), expected);
}

TEST(CommandLineUsage, HelpWithoutSpacesIsCutAtColumn40) {
  OptionSet set;
  BoolOption flag(false, 'f', "flag", std::string(45, 'x'), set);
  std::ostringstream usage;
  set.print_usage(usage);
  // The option part is 10 characters long, so 30 spaces reach column 40. With no space to break
  // at, the 45 letters are cut into 40 and 5.
  EXPECT_EQ(usage.str(), " -f --flag" + std::string(30, ' ') + std::string(40, 'x') + "\n" +
                             std::string(40, ' ') + "xxxxx\n");
}
} // namespace
