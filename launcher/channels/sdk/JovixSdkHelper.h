#pragma once
// The Jovix channel's SDK object. The partner SDK takes nothing from a second instance's command
// line: the launcher window hands the line over and the helper only splits it into arguments.
#include <string>

class JovixSdkHelper {
  public:
    static JovixSdkHelper& GetInstance();
    void HandleCommandLine(const std::wstring& commandLine);

  private:
    JovixSdkHelper() = default;
};
