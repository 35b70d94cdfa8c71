#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace velotrim::testing {

// Real volumes for the tests that must meet what a user's disks do: an ext4 image on a loop
// device, and a FAT image through FUSE. Each lives in a test's temporary folder (image, mount
// point, tool logs), so tests running side by side never share one; loop devices are taken with
// `losetup --find`. The object owns its mount and loop devices and undoes them when it goes away,
// also when the test failed or a child process it started was killed (declare it after the
// TempDir that holds it). Failures while making or changing a volume throw std::runtime_error
// naming the command and what it printed.
class Volume {
 public:
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  // The mount point.
  const std::string& root() const { return root_; }
  std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }
  // Writes a file on the volume (parent folders are created); returns its path.
  std::string write(std::string_view relative, std::string_view content = "x") const {
    return writeFile(path(relative), content);
  }
  // The device number of the mounted volume's root.
  dev_t device() const;

 protected:
  Volume(const TempDir& dir, std::string_view name);
  ~Volume() = default;

  // Runs a tool with its output silenced into the volume's log; throws when it fails.
  // Returns what it printed on standard output.
  std::string run(const std::vector<std::string>& argv) const;
  // The same, but only reports whether it succeeded (for cleaning up).
  bool tryRun(const std::vector<std::string>& argv) const noexcept;

  std::string image_;
  std::string root_;
  std::string log_;
};

// An ext4 image with no blocks reserved for root, on a loop device, mounted in the folder.
class Ext4Volume : public Volume {
 public:
  // Why no such volume can be made on this machine (not root, no loop devices, a tool missing),
  // or empty when it can.
  static std::string unavailable();

  // An image of `kib` KiB with blocks of `blockSize` bytes and 256-byte inodes (so that every
  // file has a birth time), named `name` inside dir; `features` goes to mkfs.ext4 -O when given.
  Ext4Volume(const TempDir& dir, std::string_view name, size_t kib, int blockSize = 1024,
             std::string_view features = {});
  ~Ext4Volume();

  // The volume as a USB disk or an image attached again: unmounted, attached to another loop
  // device while the first still holds the image, the first detached, mounted again at the same
  // place. Its device number then differs (checked: throws otherwise).
  void attachAgain();
  // Writes a file "filler" at the volume's root until no block is left, synced; then frees
  // `keepKib` KiB of it again. Returns the filler's path.
  std::string fill(size_t keepKib = 0) const;

 private:
  void cleanUp() noexcept;

  std::vector<std::string> loops_;  // loop devices holding the image
  bool mounted_ = false;
};

// A FAT image mounted through FUSE with fusefat: a volume whose renameat2 refuses
// RENAME_NOREPLACE, as NFS, sshfs, ntfs-3g and most FUSE volumes do.
class FatFuseVolume : public Volume {
 public:
  // Why no such volume can be made here (no usable /dev/fuse, a tool missing), or empty.
  static std::string unavailable();

  FatFuseVolume(const TempDir& dir, std::string_view name, size_t kib);
  ~FatFuseVolume();

 private:
  bool mounted_ = false;
};

}  // namespace velotrim::testing
