/*
 * Runs the command-line parser and the help texts against two small tables, one of options and one
 * of commands that refer to those options by long name. Each parse returns an action, an error
 * text and an invocation holding the command, its arguments and its option values. The cases fix
 * which outcome wins when several apply, and the exact wording users see. Changing a table entry
 * therefore changes the expected strings further down.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace rv::batch {
namespace {

// Fields are long name, short name or null, value placeholder or null for a plain flag, and help
// text. The trailing true on --probe marks it repeatable, which usage shows as "..." after the
// option.
const OptionSpec kOptions[] = {
    {"--quiet", "-q", nullptr, "quiet"},
    {"--steps", nullptr, "N", "steps"},
    {"--probe", nullptr, "X,Y,Z", "a probe", true},
};
// The order of names in the last field is the order in usage and help: bench shows --steps before
// --quiet although kOptions has them the other way round.
const CommandSpec kCommands[] = {
    {"run", "DIR", 1, "run it", "", {"--quiet", "--probe"}},
    {"bench", "DIR", 1, "time it", "Details.", {"--steps", "--quiet"}},
};

ParseResult parse(std::vector<std::string> args) {
    return parseArguments(args, kCommands, kOptions);
}

TEST(BatchOptions, ParsesCommandsArgumentsAndOptionsAnywhere) {
    // The flag stands before the command word, and both value spellings, "--steps=5" and "--steps
    // 7", are mixed around the argument.
    const ParseResult r = parse({"-q", "bench", "--steps=5", "case", "--steps", "7"});
    ASSERT_EQ(r.action, ParseAction::Run) << r.error;
    EXPECT_STREQ(r.invocation.command->name, "bench");
    EXPECT_EQ(r.invocation.positional, std::vector<std::string>{"case"});
    EXPECT_TRUE(r.invocation.has("--quiet"));
    EXPECT_EQ(r.invocation.value("--steps"), "7");  // the last one counts
    EXPECT_EQ(r.invocation.value("--missing", "x"), "x");

    // For a repeatable option all() keeps every value in the order given, whichever spelling was
    // used.
    const ParseResult probes = parse({"run", "c", "--probe", "1,2,3", "--probe=4,5,6"});
    ASSERT_EQ(probes.action, ParseAction::Run);
    EXPECT_EQ(probes.invocation.all("--probe"), (std::vector<std::string>{"1,2,3", "4,5,6"}));
    EXPECT_TRUE(probes.invocation.all("--quiet").empty());

    // After "--" a word that starts with a dash is an argument.
    const ParseResult dashed = parse({"run", "--", "-case"});
    ASSERT_EQ(dashed.action, ParseAction::Run) << dashed.error;
    EXPECT_EQ(dashed.invocation.positional, std::vector<std::string>{"-case"});
}

TEST(BatchOptions, HelpAndVersionWinOverEverythingElse) {
    struct Case {
        std::vector<std::string> args;
        ParseAction action;
        const char* command;
    };
    // Help is answered even when DIR is missing or an option belongs to another command, as with
    // --steps under run. An option left without its value is still an error, so "bench -h --steps"
    // fails.
    const Case cases[] = {
        {{"--help"}, ParseAction::Help, nullptr},
        {{"-h"}, ParseAction::Help, nullptr},
        {{"help"}, ParseAction::Help, nullptr},
        {{"run", "--help"}, ParseAction::CommandHelp, "run"},
        {{"help", "bench"}, ParseAction::CommandHelp, "bench"},
        {{"bench", "-h", "--steps"}, ParseAction::UsageError, nullptr},  // --steps lacks N
        {{"run", "--help", "--steps", "3"}, ParseAction::CommandHelp, "run"},
        {{"--version", "run"}, ParseAction::Version, nullptr},
    };
    for (const Case& c : cases) {
        const ParseResult r = parse(c.args);
        EXPECT_EQ(r.action, c.action) << c.args[0] << " " << r.error;
        // A null command in the table means the case does not check that field.
        if (c.command) {
            ASSERT_NE(r.invocation.command, nullptr);
            EXPECT_STREQ(r.invocation.command->name, c.command);
        }
    }
}

TEST(BatchOptions, UsageErrorsNameTheirCause) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Texts are compared whole, so any rewording in the parser must be repeated here. Note that
    // --steps under run is reported differently from --fast, which no table knows.
    const Case cases[] = {
        {{}, "no command given"},
        {{"walk", "c"}, "unknown command walk"},
        {{"run", "c", "--fast"}, "unknown option --fast"},
        {{"run", "c", "-x"}, "unknown option -x"},
        {{"run", "c", "--steps", "3"}, "option --steps is not an option of run"},
        {{"bench", "c", "--steps"}, "option --steps needs a value (--steps N)"},
        {{"run", "c", "--quiet=yes"}, "option --quiet takes no value"},
        {{"run"}, "run needs DIR"},
        {{"run", "a", "b"}, "run needs DIR; unexpected b"},
    };
    for (const Case& c : cases) {
        const ParseResult r = parse(c.args);
        EXPECT_EQ(r.action, ParseAction::UsageError) << c.error;
        EXPECT_EQ(r.error, c.error);
    }
    // An error names the command it was found in, for a pointer to that command's help.
    const ParseResult noValue = parse({"bench", "c", "--steps"});
    ASSERT_NE(noValue.invocation.command, nullptr);
    EXPECT_STREQ(noValue.invocation.command->name, "bench");
    // The bad option comes before any command word, so the command stays null; code that points to
    // a command's help must test for that.
    EXPECT_EQ(parse({"--fast", "x"}).invocation.command, nullptr);
}

TEST(BatchOptions, HelpTextsComeFromTheTables) {
    const std::string overview = overviewText("prog", "What it does.", kCommands, kOptions);
    // rfind with position 0 can match only at the very start, so the result 0 means the text
    // begins with these usage lines.
    EXPECT_EQ(overview.rfind("usage: prog run DIR [--quiet] [--probe X,Y,Z]...\n"
                             "       prog bench DIR [--steps N] [--quiet]\n",
                             0),
              0u)
        << overview;
    for (const char* text : {"What it does.", "  run     run it\n", "  -q, --quiet           quiet\n",
                             "  --steps N             steps\n", "--version"})
        EXPECT_NE(overview.find(text), std::string::npos) << text << "\n" << overview;
    const std::string bench = commandHelpText("prog", kCommands[1], kOptions);
    // Descriptions line up at the same column whether or not an option has a short form.
    EXPECT_EQ(bench, "usage: prog bench DIR [--steps N] [--quiet]\n\ntime it\n\nDetails.\n\n"
                     "options:\n  --steps N             steps\n  -q, --quiet           quiet\n");
}

}  // namespace
}  // namespace rv::batch
