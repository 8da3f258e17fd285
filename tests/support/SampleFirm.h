#pragma once
// The sample firm (kelvosetup, deterministic) written into a private
// directory that becomes the program directory, on a fresh local message bus
// and global heap: the ground of the tests that drive forms headless.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/dos/DosPath.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "tools/kelvosetup/Setup.h"

namespace testsupport {

// Call through ASSERT_NO_FATAL_FAILURE: a failed set-up stops the test.
inline void StartSampleFirm(const std::string& dir) {
  win16::SetMessageBus(win16::MakeLocalMessageBus());
  win16::SetGlobalHeap(win16::MakeLocalGlobalHeap());
  kelvosetup::Options o;
  o.dir = dir;
  o.quiet = true;
  std::ostringstream out, err;
  ASSERT_EQ(kelvosetup::Run(o, out, err), kelvosetup::kOk) << err.str();
  dos::SetProgramDir(dir);
}

}  // namespace testsupport
