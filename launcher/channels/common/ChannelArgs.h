#pragma once
// The two forms in which the hall channels read their command line, and the masking of secret
// option values before a command line is written to the log. Plain C++: no Windows calls.
#include <map>
#include <string>
#include <vector>

namespace GAMELAUNCHER {

class ChannelArgs {
  public:
    // Prefix form: every argument after the first (the program) is tested against the keys in
    // their order, each key ending in "="; the first key the argument begins with receives the
    // rest of the argument. A later argument with the same key replaces the value. Arguments that
    // begin with no key are ignored. Only keys that were found appear in the result.
    static std::map<std::wstring, std::wstring> ReadPrefixForm(const std::vector<std::wstring>& args,
                                                               const std::vector<std::wstring>& keys);

    // Pair form: every argument after the first is split at its first separator into key and
    // value (the whole argument and an empty value when there is none); a repeated key keeps its
    // last value. Keys are compared exactly, case and leading dashes included.
    static std::map<std::wstring, std::wstring> ReadPairForm(const std::vector<std::wstring>& args,
                                                             wchar_t separator = L'=');

    // The command line with the value of every secret key replaced by "***(N)", N being the
    // value's length, so the log keeps the shape of the line but not the secret. The line is split
    // as the system splits it for the channel (quotation marks toggle quoting and are removed,
    // backslashes escape them): a key counts at the start of an argument's text, and its value
    // is the rest of that argument, however it was quoted.
    static std::wstring MaskSecrets(const std::wstring& commandLine,
                                    const std::vector<std::wstring>& secretKeys);
    // The same for a marker anywhere in an argument (a secret inside a URL-protocol argument):
    // what follows the argument's first marker up to its end is masked.
    static std::wstring MaskAfterMarker(const std::wstring& commandLine, const std::wstring& marker);
};

}  // namespace GAMELAUNCHER
