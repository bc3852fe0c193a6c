#pragma once
// Disk serial numbers. Answers from the device and from WMI are bounds-checked: an offset outside
// the answer, or a serial too short for the code, gives the failure value instead of a read past
// the data (Wine reports short serials).
#include <cstddef>
#include <string>

// The serial text at the offset a STORAGE_DEVICE_DESCRIPTOR answer names (SerialNumberOffset is
// the 32-bit value at byte 24); "-2" when the offset is 0, outside the answer, or the text does
// not end inside it.
std::string SerialFromStorageAnswer(const unsigned char* answer, size_t size);
// 1,000 x the 19th character code + the 20th (as signed bytes); 0 for a text shorter than 20.
int DiskSerialCodeFromText(const std::string& serial);

#ifdef _WIN32
// "\\.\PhysicalDrive<n>" asked for its standard device property; "-1" when the drive cannot be
// opened, "-2" when the query or the answer fails.
std::string GetPhysicalDriveSerial(int driveNumber);
// From WMI Win32_PhysicalMedia's first SerialNumber: 1 when COM or WMI cannot be set up (also on
// a thread already in an apartment), 0 without an object or a usable serial.
int GetDiskSerialCode();
#endif
