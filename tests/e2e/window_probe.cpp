// What the X server shows of a window, for the end-to-end runs: it grabs the window's pixels as
// another client sees them (never through the program under test) and looks for the palette's
// violet in them.
//
//   window_probe save WINDOW FILE            the window's pixels, as a PNG
//   window_probe same WINDOW FILE X Y W H    exit 0 when the region shows the same pixels as FILE
//   window_probe violet WINDOW X Y W H       prints how many pixels of the region are the violet
//   window_probe marks WINDOW BEFORE         the violet marks that are new since BEFORE (a PNG of
//                                            the same window), one a line, biggest first:
//                                            "ring X Y W H" for an outline (the keyboard focus
//                                            ring, the drop outline), "patch X Y W H" for any
//                                            other mark (selected text, a label turning violet)
//
// WINDOW is a decimal X window id; coordinates are the window's inside, as xdotool's
// `mousemove --window` takes them. Exit 2 on a usage or grab error.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ui/lumo.h"

namespace {

// The ring's and the outline's straight edges are the violet itself; their antialiased corners
// and the text fields' lighter focus frame are not, and are left out.
constexpr int kTolerance = 10;
// New marks closer than this are parts of one mark: an outline's antialiased corners may leave
// its four sides apart.
constexpr int kJoin = 3;
// The band along a mark's bounding box in which an outline's pixels lie.
constexpr int kBand = 4;

[[noreturn]] void usage() {
  std::fputs("usage: window_probe save WINDOW FILE | same WINDOW FILE X Y W H | violet WINDOW X Y W H"
             " | marks WINDOW BEFORE\n",
             stderr);
  std::exit(2);
}

QImage grab(const char* window) {
  char* end = nullptr;
  const unsigned long long id = std::strtoull(window, &end, 10);
  if (!end || *end || id == 0) usage();
  const QImage image = QGuiApplication::primaryScreen()->grabWindow(WId(id)).toImage();
  if (image.isNull()) {
    std::fprintf(stderr, "window_probe: window %s could not be grabbed\n", window);
    std::exit(2);
  }
  return image.convertToFormat(QImage::Format_RGB32);
}

QImage load(const char* file) {
  const QImage image(QString::fromLocal8Bit(file));
  if (image.isNull()) {
    std::fprintf(stderr, "window_probe: %s cannot be read\n", file);
    std::exit(2);
  }
  return image.convertToFormat(QImage::Format_RGB32);
}

QRect region(char** argv) {
  return {std::atoi(argv[0]), std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3])};
}

bool isViolet(QRgb pixel) {
  static const QRgb violet = velotrim::Lumo::violet().rgb();
  return std::abs(qRed(pixel) - qRed(violet)) <= kTolerance && std::abs(qGreen(pixel) - qGreen(violet)) <= kTolerance &&
         std::abs(qBlue(pixel) - qBlue(violet)) <= kTolerance;
}

struct Mark {
  QRect box;
  bool ring = false;
};

// Whether the pixels of a mark trace the edge of its bounding box all round: most of them lie in
// the band along the edge, and each side is covered along most of its straight part.
bool isOutline(const std::vector<QPoint>& pixels, const QRect& box) {
  if (box.width() < 3 * kBand || box.height() < 3 * kBand) return false;
  const QRect inner = box.adjusted(kBand, kBand, -kBand, -kBand);
  const auto onBand = std::count_if(pixels.begin(), pixels.end(), [&](QPoint p) { return !inner.contains(p); });
  if (onBand < 0.9 * double(pixels.size())) return false;
  // Columns and rows of each side that hold a pixel of the band, corners left out.
  const int cornerX = std::min(12, box.width() / 4), cornerY = std::min(12, box.height() / 4);
  std::vector<char> top(box.width()), bottom(box.width()), left(box.height()), right(box.height());
  for (QPoint p : pixels) {
    const int x = p.x() - box.left(), y = p.y() - box.top();
    if (y < kBand) top[x] = 1;
    if (y >= box.height() - kBand) bottom[x] = 1;
    if (x < kBand) left[y] = 1;
    if (x >= box.width() - kBand) right[y] = 1;
  }
  const auto covered = [](const std::vector<char>& side, int corner) {
    const auto first = side.begin() + corner, last = side.end() - corner;
    return std::count(first, last, 1) >= 0.8 * double(last - first);
  };
  return covered(top, cornerX) && covered(bottom, cornerX) && covered(left, cornerY) && covered(right, cornerY);
}

// The violet pixels of `now` that were not violet in `before`, grouped into marks.
std::vector<Mark> newMarks(const QImage& before, const QImage& now) {
  const int w = now.width(), h = now.height();
  std::vector<char> fresh(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      fresh[size_t(y) * w + x] = isViolet(now.pixel(x, y)) && !(before.valid(x, y) && isViolet(before.pixel(x, y)));

  std::vector<char> seen(fresh.size(), 0);
  std::vector<Mark> marks;
  for (int start = 0; start < w * h; ++start) {
    if (!fresh[start] || seen[start]) continue;
    // Every new pixel within kJoin of one already found belongs to the same mark.
    std::vector<QPoint> pixels;
    std::vector<int> queue{start};
    seen[start] = 1;
    while (!queue.empty()) {
      const int at = queue.back();
      queue.pop_back();
      const int px = at % w, py = at / w;
      pixels.emplace_back(px, py);
      for (int y = std::max(0, py - kJoin); y <= std::min(h - 1, py + kJoin); ++y)
        for (int x = std::max(0, px - kJoin); x <= std::min(w - 1, px + kJoin); ++x) {
          const int next = y * w + x;
          if (fresh[next] && !seen[next]) {
            seen[next] = 1;
            queue.push_back(next);
          }
        }
    }
    // A few stray pixels (a glyph redrawn a shade apart) make no mark.
    if (pixels.size() < 12) continue;
    QRect box(pixels.front(), pixels.front());
    for (QPoint p : pixels) box |= QRect(p, p);
    marks.push_back({box, isOutline(pixels, box)});
  }
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    return a.box.width() * a.box.height() > b.box.width() * b.box.height();
  });
  return marks;
}

}  // namespace

int main(int argc, char** argv) {
  // A client of the display like any other; the program under test is not asked anything.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  if (argc < 3) usage();
  const QByteArray command = argv[1];
  if (command == "save" && argc == 4) return grab(argv[2]).save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 2;
  if (command == "same" && argc == 8) {
    const QRect area = region(argv + 4);
    const QImage now = grab(argv[2]), before = load(argv[3]);
    if (!now.rect().contains(area) || !before.rect().contains(area)) return 1;
    return now.copy(area) == before.copy(area) ? 0 : 1;
  }
  if (command == "violet" && argc == 7) {
    const QImage now = grab(argv[2]);
    const QRect area = region(argv + 3) & now.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) count += isViolet(now.pixel(x, y));
    std::printf("%d\n", count);
    return 0;
  }
  if (command == "marks" && argc == 4) {
    for (const Mark& mark : newMarks(load(argv[3]), grab(argv[2])))
      std::printf("%s %d %d %d %d\n", mark.ring ? "ring" : "patch", mark.box.x(), mark.box.y(), mark.box.width(),
                  mark.box.height());
    return 0;
  }
  usage();
}
