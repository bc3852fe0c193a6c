#pragma once
// What the SDK channel tests share around a partner library double: the double's call record in a
// scratch file of this case (QV_PARTNER_SDK_RECORD), its scenario variables, and, for a library
// that the channel takes from the process when it is loaded already, the library let go at the
// end so the next case loads the copy it names. (Not for a library whose threads may still run.)
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exe_location.h"
#include "foundation/string_util.h"
#include "test_env.h"

namespace sdktest {

class PartnerDoubleRecord {
  public:
    explicit PartnerDoubleRecord(const wchar_t* libraryName, bool freeAtEnd = false)
        : m_library(libraryName), m_freeAtEnd(freeAtEnd) {
        m_path = qvtest::MakeScratchDir() + "\\sdk_calls.txt";
        SetEnvironmentVariableW(L"QV_PARTNER_SDK_RECORD", Utf8ToWide(m_path).c_str());
    }
    ~PartnerDoubleRecord() {
        SetEnvironmentVariableW(L"QV_PARTNER_SDK_RECORD", nullptr);
        for (const std::wstring& name : m_variables) SetEnvironmentVariableW(name.c_str(), nullptr);
        // The channels never free the library; the record of the next case needs a fresh copy.
        for (int i = 0; m_freeAtEnd && i < 16; ++i) {
            HMODULE module = GetModuleHandleW(m_library.c_str());
            if (!module) break;
            FreeLibrary(module);
        }
    }
    PartnerDoubleRecord(const PartnerDoubleRecord&) = delete;
    PartnerDoubleRecord& operator=(const PartnerDoubleRecord&) = delete;

    // A scenario variable of the double for this case.
    void Set(const wchar_t* name, const std::wstring& value) {
        SetEnvironmentVariableW(name, value.c_str());
        m_variables.push_back(name);
    }

    std::vector<std::string> Calls() const {
        std::ifstream in(m_path, std::ios::binary);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    std::string Text() const {
        std::ostringstream out;
        for (const std::string& line : Calls()) out << line << "\n";
        return out.str();
    }

  private:
    std::wstring m_library;
    bool m_freeAtEnd;
    std::string m_path;
    std::vector<std::wstring> m_variables;
};

// The folder of the doubles (or of a variant below it), as the channels' library folder.
inline std::wstring DoublesFolder(const std::wstring& variant = std::wstring()) {
    return GetExeDirectory() + L"doubles" + (variant.empty() ? std::wstring() : L"\\variants\\" + variant);
}

}  // namespace sdktest
