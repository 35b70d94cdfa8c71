#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace velotrim::testing {

// Skips the running test, saying why, when `why` is not empty. Under CI=true the machine is
// meant to make every volume, so there a missing one fails the test instead of skipping it.
#define VELOTRIM_SKIP_UNLESS_AVAILABLE(why)                                            \
  do {                                                                                 \
    if (const std::string reason_ = (why); !reason_.empty()) {                         \
      if (::velotrim::testing::skipsFail()) FAIL() << "cannot run under CI=true: " << reason_; \
      GTEST_SKIP() << reason_;                                                         \
    }                                                                                  \
  } while (false)
bool skipsFail();

// Real volumes for the tests that must meet what a user's disks do: images of ext4, FAT32 and
// exFAT on loop devices, FAT through FUSE, a Samba share mounted with cifs, an NFS v3 export.
// Each lives in a test's temporary folder (image, mount point, tool logs), so tests running side
// by side never share one; loop devices are taken with `losetup --find`. The object owns its
// mounts, loop devices and servers and undoes them when it goes away, also when the test failed
// or a child process it started was killed (declare it after the TempDir that holds it).
// Failures while making or changing a volume throw std::runtime_error naming the command and
// what it printed.
class Volume {
 public:
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;
  virtual ~Volume() = default;

  // The mount point.
  const std::string& root() const { return root_; }
  std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }
  // Writes a file on the volume (parent folders are created); returns its path.
  std::string write(std::string_view relative, std::string_view content = "x") const {
    return writeFile(path(relative), content);
  }
  // The device number of the mounted volume's root.
  dev_t device() const;
  // Makes a folder (with its parents) for a batch; returns its path.
  virtual std::string makeFolder(std::string_view relative) const;
  // The volume as a USB disk unplugged and plugged in again, or a share mounted again: the
  // kernel forgets what it knew of its files, and the device number differs (checked: throws
  // otherwise).
  virtual void attachAgain();

 protected:
  Volume(const TempDir& dir, std::string_view name);

  // Runs a tool with its output silenced into the volume's log; throws when it fails.
  // Returns what it printed on standard output.
  std::string run(const std::vector<std::string>& argv) const;
  // The same, but only reports whether it succeeded (for cleaning up).
  bool tryRun(const std::vector<std::string>& argv) const noexcept;
  // Starts a server in its own process group, its output into the volume's log.
  pid_t start(const std::vector<std::string>& argv) const;
  // Ends a server that start() started, with all its process group, and waits for it.
  static void stop(pid_t& server) noexcept;
  // Unmounts (lazily as the last resort); false when even that failed.
  bool unmount(const std::string& mountPoint) const noexcept;

  std::string dir_;
  std::string name_;
  std::string image_;
  std::string root_;
  std::string log_;
};

// A file system image on a loop device, mounted in the folder.
class ImageVolume : public Volume {
 public:
  ~ImageVolume() override;

  // Unmounted, attached to another loop device while the first still holds the image, the
  // first detached, mounted again at the same place: a stick plugged into another port.
  void attachAgain() override;

 protected:
  // An image of `kib` KiB, formatted by mkfs (the image's path is appended), mounted as `type`.
  ImageVolume(const TempDir& dir, std::string_view name, size_t kib, std::vector<std::string> mkfs,
              std::string type, std::string options = {});
  void cleanUp() noexcept;

 private:
  void mount(const std::string& loop);

  std::string type_;
  std::string options_;
  std::vector<std::string> loops_;  // loop devices holding the image
  bool mounted_ = false;
};

// An ext4 image with no blocks reserved for root.
class Ext4Volume : public ImageVolume {
 public:
  // Why no such volume can be made on this machine (not root, no loop devices, a tool missing),
  // or empty when it can.
  static std::string unavailable();

  // An image of `kib` KiB with blocks of `blockSize` bytes and 256-byte inodes (so that every
  // file has a birth time), named `name` inside dir; `features` goes to mkfs.ext4 -O when given.
  Ext4Volume(const TempDir& dir, std::string_view name, size_t kib, int blockSize = 1024,
             std::string_view features = {});

  // Writes a file "filler" at the volume's root until no block is left, synced; then frees
  // `keepKib` KiB of it again. Returns the filler's path.
  std::string fill(size_t keepKib = 0) const;
};

// An ext4 image made with casefolding, whose batch folders ignore letter case (chattr +F), as
// Android's storage and Samba or Wine setups use them.
class CasefoldExt4Volume : public Ext4Volume {
 public:
  static std::string unavailable();
  CasefoldExt4Volume(const TempDir& dir, std::string_view name);
  std::string makeFolder(std::string_view relative) const override;
};

// A FAT32 image mounted by the kernel's vfat: no inode numbers on disk (the kernel makes them
// up, anew whenever it forgets a file), birth times in steps of 10 ms, letter case ignored.
class VfatVolume : public ImageVolume {
 public:
  static std::string unavailable();
  VfatVolume(const TempDir& dir, std::string_view name);
};

// An exFAT image mounted by the kernel's exfat, as on most SD cards and large sticks.
class ExfatVolume : public ImageVolume {
 public:
  static std::string unavailable();
  ExfatVolume(const TempDir& dir, std::string_view name);
};

// A btrfs image, whose subvolumes and snapshots each have a device number of their own.
class BtrfsVolume : public ImageVolume {
 public:
  static std::string unavailable();
  BtrfsVolume(const TempDir& dir, std::string_view name);
  // Creates the subvolume at a path relative to the root; returns its path.
  std::string subvolume(std::string_view relative) const;
  // Takes a snapshot of the subvolume `from` at `to` (relative to the root); returns its path.
  std::string snapshot(std::string_view from, std::string_view to) const;
};

// A Samba share of a folder on an ext4 image, served on the loopback interface by an smbd of
// its own and mounted with cifs (serverino: the server's inode numbers). Samba answers SMB3
// clients without regard to letter case.
class CifsVolume : public Volume {
 public:
  static std::string unavailable();
  CifsVolume(const TempDir& dir, std::string_view name);
  ~CifsVolume() override;

  // Unmounted and mounted again; another mount holds the old device number meanwhile, as
  // other volumes do on a user's machine.
  void attachAgain() override;

 private:
  void cleanUp() noexcept;
  void mount();

  std::unique_ptr<Ext4Volume> store_;
  int port_ = 0;
  pid_t server_ = -1;
  bool mounted_ = false;
};

// A folder exported over NFS v3 on the loopback interface (rpcbind, mountd and the kernel's
// nfsd started for it) and mounted without locks: a network volume whose renameat2 refuses
// RENAME_NOREPLACE.
class NfsVolume : public Volume {
 public:
  static std::string unavailable();
  NfsVolume(const TempDir& dir, std::string_view name);
  ~NfsVolume() override;

 private:
  void cleanUp() noexcept;

  std::string exported_;
  pid_t rpcbind_ = -1;
  pid_t mountd_ = -1;
  bool nfsd_ = false;
  bool exportedDone_ = false;
  bool mounted_ = false;
};

// A FAT image mounted through FUSE with fusefat: a volume whose renameat2 refuses
// RENAME_NOREPLACE, as NFS, sshfs, ntfs-3g and most FUSE volumes do.
class FatFuseVolume : public Volume {
 public:
  // Why no such volume can be made here (no usable /dev/fuse, a tool missing), or empty.
  static std::string unavailable();

  FatFuseVolume(const TempDir& dir, std::string_view name, size_t kib);
  ~FatFuseVolume() override;

 private:
  bool mounted_ = false;
};

// Makes the kernel forget every file it does not hold open (sync, then drop_caches 3).
void dropCaches();

}  // namespace velotrim::testing
