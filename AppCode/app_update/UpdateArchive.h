// The downloaded installer archive and the private update folder it is unpacked into. The archive
// comes from the network: what it unpacks to is measured before anything is written (unzip does
// not hold an entry to the size the archive claims for it), and an archive that holds links is
// refused, so that nothing is read or started through one.
#pragma once

#include <cstdint>
#include <filesystem>

class CUpdateArchive {
 public:
  // An installer holds both applications; far more than that is no installer.
  static constexpr std::uintmax_t kMaxUnpackedBytes = std::uintmax_t{512} << 20;
  // mkdtemp pattern of the update folders in the temporary folder; the installer deletes the one
  // it was started from when it is done.
  static constexpr const char* kUpdateFolderPattern = "VelnorQuenthUpdate-XXXXXX";
  static constexpr int kUnpackTimeoutSeconds = 120;

  enum class Outcome { kUnpacked, kTooLarge, kHoldsLinks, kFailed };

  // Unpacks `archive` into `folder` with unzip once its contents are known to fit in `maxBytes`.
  // `unzipStatus` gets the unpacking run's exit status (-1 when it did not run or end).
  static Outcome unpack(const std::filesystem::path& archive, const std::filesystem::path& folder,
                        std::uintmax_t maxBytes, int& unzipStatus);
};
