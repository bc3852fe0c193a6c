/*
 * Pins down how a command line is split into key=value pairs and bare arguments. A key is the text
 * before the first equals sign, kept with its dashes or slash and matched by case. GetValue
 * answers an empty string for an absent key too, so it cannot tell that from an empty value.
 */
#include "foundation/command_line_args.h"

#include <gtest/gtest.h>

TEST(CommandLineArgs, NamedAndOtherArguments) {
    CommandLineArgs args;
    args.Parse(L"game.exe port_id=9000 --winid=123 /auto_start=1 -silent");
    EXPECT_EQ(args.GetValue(L"port_id"), L"9000");
    EXPECT_EQ(args.GetValue(L"--winid"), L"123");
    EXPECT_EQ(args.GetValue(L"/auto_start"), L"1");
    EXPECT_TRUE(args.HasArgument(L"-silent"));
    EXPECT_FALSE(args.HasArgument(L"-Silent"));  // case matters
    EXPECT_FALSE(args.HasArgument(L"game.exe"));  // the program is not an argument
    EXPECT_EQ(args.GetValue(L"PORT_ID"), L"");
}

TEST(CommandLineArgs, EqualsSignsQuotesAndRepeats) {
    CommandLineArgs args;
    // "=x" is stored under the empty key, "k=" ends at the space, and the quotes around path= keep
    // the space inside its value.
    args.Parse(L"\"C:\\Program Files\\game.exe\" a=b=c =x k= \"path=C:\\Program Files\\x\" r=1 r=2");
    EXPECT_EQ(args.GetValue(L"a"), L"b=c");
    EXPECT_EQ(args.GetValue(L""), L"x");
    EXPECT_EQ(args.GetValue(L"k"), L"");
    EXPECT_EQ(args.GetValue(L"absent"), L"");
    EXPECT_EQ(args.GetValue(L"path"), L"C:\\Program Files\\x");
    EXPECT_EQ(args.GetValue(L"r"), L"2");

    // A second Parse adds: other arguments accumulate, keys are replaced one by one.
    args.Parse(L"x.exe r=3 extra");
    EXPECT_EQ(args.GetValue(L"r"), L"3");
    EXPECT_EQ(args.GetValue(L"a"), L"b=c");
    EXPECT_TRUE(args.HasArgument(L"extra"));
}

TEST(CommandLineArgs, EmptyTextAndOwnCommandLine) {
    CommandLineArgs args;
    args.Parse(L"");
    // Empty text must give no argument, not one empty argument.
    EXPECT_FALSE(args.HasArgument(L""));
    CommandLineArgs own;
    own.ParseProcessCommandLine();  // gtest's own filter option arrives as --gtest_filter=...
    EXPECT_FALSE(own.HasArgument(L"definitely-not-given"));
}
