#pragma once
// Facts of the machine for the hardware report.
#include <cstdint>
#include <string>

// The "Version" text of HKLM SOFTWARE\Microsoft\DirectX (64-bit view); false, out unchanged,
// when the key or value cannot be read.
bool GetDirectXVersion(std::wstring& out);
// The Internet Explorer version is not read: out becomes empty and the result is 0.
int GetIeVersion(std::wstring& out);
// Total physical memory in MiB.
uint64_t GetPhysicalMemoryMB();
// Logical processors.
unsigned GetProcessorCount();
// The primary screen's size in pixels.
void GetScreenSize(int& width, int& height);
// Seconds since 1970 x 1,000 plus the milliseconds of the local clock.
int64_t GetTimeMs();
