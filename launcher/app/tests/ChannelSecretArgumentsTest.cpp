// Every registered channel logs its command line with the values of its secret keys masked, however
// the partner quoted them: the logged line splits into the same arguments as the real one, the
// secret's argument holding only its key and "***(N)".
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "ChannelFactory.h"
#include "ChannelRegistrations.h"
#include "StandardChannelState.h"

namespace {

std::vector<std::wstring> Split(const std::wstring& line) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> args;
    if (!argv) return args;
    for (int i = 0; i < count; ++i) args.emplace_back(argv[i]);
    LocalFree(argv);
    return args;
}

std::wstring Replace(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(ChannelSecretArguments, EveryQuotedFormOfEverySecretKeyIsMaskedWhole) {
    // {key} stands for the secret key; every value holds "CR1T", which nothing else in the line does.
    const wchar_t* const forms[] = {
        L"{key}S3CR1T",                   // plain
        L"{key}\"S3CR1T\"",               // the value quoted
        L"\"{key}S3CR1T\"",               // the whole argument quoted
        L"\"{key}S3 CR1T 42\"",           // blanks inside the quotes
        L"{key}\"S3 CR1T\" ",             // quoted value, blank after
        L"{key}ab\"c CR1T d\"ef",         // a quoted stretch inside the value
        L"{key}S3\\\"CR1T\\\"",           // escaped quotation marks are part of the value
        L"{key}\"S3\\\\\"CR1T",           // backslashes before a closing mark
        L"{key}\"\"\"CR1T\"\"\"",         // tripled marks give literal ones
        L"{key}\"S3 CR1T",                // unclosed: the value runs to the end of the line
    };
    RegisterChannelStates();
    size_t keysSeen = 0;
    for (const std::string& opId : ChannelStateFactory::OpIds()) {
        std::unique_ptr<GAMELAUNCHER::ChannelState> state(ChannelStateFactory::Create(opId));
        auto* channel = dynamic_cast<GAMELAUNCHER::StandardChannelState*>(state.get());
        if (!channel) continue;
        for (const std::wstring& key : channel->SecretKeys()) {
            ++keysSeen;
            for (const wchar_t* form : forms) {
                const std::wstring secretArg = Replace(form, L"{key}", key);
                const std::wstring line = L"\"C:\\Games\\qv\\qvLauncher.exe\" --before=1 " + secretArg +
                                          (secretArg.back() == L' ' ? L"" : L" ") + L"uid=7";
                const std::vector<std::wstring> real = Split(line);
                std::vector<std::wstring> expected = real;
                bool found = false;
                for (size_t i = 1; i < expected.size(); ++i) {
                    if (expected[i].compare(0, key.size(), key) != 0) continue;
                    expected[i] = key + L"***(" + std::to_wstring(expected[i].size() - key.size()) + L")";
                    found = true;
                }
                ASSERT_TRUE(found) << "op_id " << opId << ": " << line;
                const std::wstring shown = channel->MaskedCommandLine(line);
                EXPECT_EQ(Split(shown), expected) << "op_id " << opId << ": " << line;
                EXPECT_EQ(shown.find(L"CR1T"), std::wstring::npos) << "op_id " << opId << ": " << shown;
            }
        }
    }
    EXPECT_GE(keysSeen, 8u) << "the channels' secret keys were not found";
}
