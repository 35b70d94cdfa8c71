#include "safety/same_file.h"

namespace velotrim::detail {
namespace {

// The kinds of volume whose identities need rules of their own (statfs magic numbers).
enum class Kind { unknown, fat, exfat, cifs, ext, btrfs, other };

constexpr uint64_t kMsdosMagic = 0x4d44;  // vfat and msdos alike
constexpr uint64_t kExfatMagic = 0x2011bab0;
constexpr uint64_t kCifsMagic = 0xff534d42;  // SMB1 dialect
constexpr uint64_t kSmb2Magic = 0xfe534d42;  // what cifs reports for SMB2 and 3
constexpr uint64_t kSmbMagic = 0x517b;       // the old smbfs
constexpr uint64_t kExtMagic = 0xef53;       // ext2, ext3 and ext4
constexpr uint64_t kBtrfsMagic = 0x9123683e;

// FAT's root folder has no directory entry, so no birth time on disk (the kernel reports whatever
// its inode holds); it is the one folder whose inode number is fixed: 1 at every mount.
constexpr uint64_t kFatRootInode = 1;

// A client's made-up birth time and the server's for the same file lie this close together.
constexpr __int128 kCifsBirthTolerance = 2'000'000'000;  // nanoseconds

Kind kindOf(uint64_t type) {
  switch (type) {
    case 0: return Kind::unknown;
    case kMsdosMagic: return Kind::fat;
    case kExfatMagic: return Kind::exfat;
    case kCifsMagic: case kSmb2Magic: case kSmbMagic: return Kind::cifs;
    case kExtMagic: return Kind::ext;
    case kBtrfsMagic: return Kind::btrfs;
    default: return Kind::other;
  }
}

// Another kind of volume in the place holds another file. A share mounted again may speak
// another SMB dialect, which changes its magic number but not its files.
bool sameKind(uint64_t recordedType, uint64_t foundType) {
  const Kind kind = kindOf(recordedType);
  return kind == kindOf(foundType) && (kind != Kind::other || recordedType == foundType);
}

bool birthKnown(const FileIdentity& id) { return id.birthSeconds != 0 || id.birthNanos != 0; }

bool sameBirth(const FileIdentity& a, const FileIdentity& b) {
  return a.birthSeconds == b.birthSeconds && a.birthNanos == b.birthNanos;
}

__int128 birthNanos(const FileIdentity& id) { return __int128{id.birthSeconds} * 1'000'000'000 + id.birthNanos; }

// cifs: a file or folder created through the mount carries a birth time that the client made up
// (whole seconds) until the share is mounted again or the client forgets it, and the server's
// (with nanoseconds) after. Only that step, from a whole second to the server's value, may
// change the birth time of one file, and by no more than the tolerance; any two values of the
// same kind must be equal. So a file deleted and created again under a reused inode number is
// refused, unless the server's birth time of the new one lies within the tolerance of the
// made-up one recorded for the first (or both were made up within the same second).
bool cifsBirthMatches(const FileIdentity& recorded, const FileIdentity& found) {
  if (recorded.birthNanos != 0 || found.birthNanos == 0) return sameBirth(recorded, found);
  const __int128 apart = birthNanos(recorded) - birthNanos(found);
  return apart <= kCifsBirthTolerance && apart >= -kCifsBirthTolerance;
}

// ext4, btrfs, xfs, tmpfs, every kind not named here, and identities recorded without a kind:
// the inode and the birth time identify a file. The device number does so only within one
// mount: Linux gives a loop image, a USB disk or a btrfs volume another one when it is attached
// again. Across mounts the inode alone is too weak a proof, so a changed device is accepted only
// with a known birth time. ext2/3/4 and btrfs derive f_fsid from the volume itself (btrfs from
// the subvolume too), so where both are known it must match: a btrfs snapshot put in the place of
// its subvolume holds the same inodes and birth times. xfs derives f_fsid from the device number,
// and other kinds as they please, so it is not used there.
bool ordinarySameFile(const FileIdentity& recorded, const FileIdentity& found, Scope scope) {
  if (recorded.inode != found.inode || !sameBirth(recorded, found)) return false;
  const Kind kind = kindOf(recorded.fileSystemType);
  if ((kind == Kind::ext || kind == Kind::btrfs) && recorded.fileSystemID != 0 && found.fileSystemID != 0 &&
      recorded.fileSystemID != found.fileSystemID) {
    return false;
  }
  if (recorded.device == found.device) return true;
  return scope == Scope::acrossMounts && birthKnown(recorded);
}

// Whether the volume found is of the recorded kind. A kind that cannot be told (fstatfs failed)
// is enough only for the ordinary rules, which never needed it.
bool kindMatches(const FileIdentity& recorded, const FileIdentity& found) {
  const Kind kind = kindOf(recorded.fileSystemType);
  if (kind == Kind::unknown) return true;
  if (found.fileSystemType == 0) return kind != Kind::fat && kind != Kind::exfat && kind != Kind::cifs;
  return sameKind(recorded.fileSystemType, found.fileSystemType);
}

}  // namespace

bool sameFile(const FileIdentity& recorded, const FileIdentity& found, Scope scope) {
  if (!kindMatches(recorded, found)) return false;
  switch (kindOf(recorded.fileSystemType)) {
    case Kind::fat:
    case Kind::exfat:
      // FAT and exFAT: the inode number is made up at every mount, and again within one mount
      // when the kernel drops the inode from its cache; the device changes at a re-plug. The
      // birth time (10 ms) is kept on disk and a copy gets a new one, so it must be known and
      // equal. Its limit: files written in one go may share one, so another such file moved
      // into this very path would pass.
      return birthKnown(recorded) && sameBirth(recorded, found);
    case Kind::cifs:
      // cifs: the server's inode number (serverino) lasts across mounts, the device may not.
      return recorded.inode == found.inode && cifsBirthMatches(recorded, found);
    default:
      return ordinarySameFile(recorded, found, scope);
  }
}

bool sameFolder(const FileIdentity& recorded, const FileIdentity& found, Scope scope) {
  if (!kindMatches(recorded, found)) return false;
  switch (kindOf(recorded.fileSystemType)) {
    case Kind::fat:
      // vfat keeps a folder's birth time like a file's; the root has none and is known by being
      // the root.
      if (recorded.inode == kFatRootInode || found.inode == kFatRootInode) return recorded.inode == found.inode;
      return sameBirth(recorded, found);
    case Kind::exfat:
      // exFAT changes a folder's birth time whenever an entry in it is renamed, and its root's
      // at every mount: nothing identifies the folder but its path. That path was walked from "/"
      // without following a link, and these volumes have no links, so it is the folder.
      return true;
    default:
      return sameFile(recorded, found, scope);
  }
}

namespace {

// Whether the identity lies on a volume (FAT, exFAT) where only its path and its birth time,
// which files written together share, tell a file from another.
bool identifiedByPath(const FileIdentity& identity) {
  const Kind kind = kindOf(identity.fileSystemType);
  return kind == Kind::fat || kind == Kind::exfat;
}

// No hard links on FAT and exFAT, so two paths are two items, except that these volumes ignore
// letter case: two names in one folder that differ only in ASCII case name one entry (vfat folds
// no more than that, exFAT more, so only that folding is right on both).
BatchKey pathKey(std::string path) {
  for (size_t i = path.rfind('/') + 1; i < path.size(); ++i) {
    if (path[i] >= 'A' && path[i] <= 'Z') path[i] = static_cast<char>(path[i] - 'A' + 'a');
  }
  return {FileIdentity{}, std::move(path)};
}

}  // namespace

BatchKey batchKey(const Url& url, const FileIdentity& identity) {
  return identifiedByPath(identity) ? pathKey(url.path()) : BatchKey{identity, {}};
}

BatchKey folderBatchKey(const Url& url, const FileIdentity& folder) {
  return identifiedByPath(folder) ? pathKey(url.deletingLastPathComponent().path()) : BatchKey{folder, {}};
}

}  // namespace velotrim::detail
