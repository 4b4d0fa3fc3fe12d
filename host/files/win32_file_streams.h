#pragma once
// Whole-file reading and writing for the launch logic, over CreateFileA.
#include <memory>
#include <string>

#include "host/host.h"

namespace vantrel::win32 {

std::unique_ptr<ByteSource> openFileForReading(const std::string& path, std::string& reason);
// Replaces the file; writes reach it in chunks of 64 KB and at close().
std::unique_ptr<ByteSink> createFileForWriting(const std::string& path, std::string& reason);
// Held files, shared for reading only.
std::unique_ptr<HeldFile> holdExistingFile(const std::string& path, std::string& reason);
std::unique_ptr<HeldFile> createHeldFile(const std::string& path, std::string& reason);

}  // namespace vantrel::win32
