// Another program's file drag, for the end-to-end runs: a small window that, when the mouse is
// pressed on it, drags the files named on its command line as text/uri-list over the X11 drag
// protocol, as a file manager does. Once the drag ends it prints what the target did with it
// ("copy", "move", "link" or "ignore") and goes on running until it is ended: the target reads
// the dropped data from it after the drag has ended.
//
//   drag_source FILE...
//
// Its window never takes the keyboard, so the window under test keeps it throughout. It drags
// once only.

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class DragSource : public QWidget {
 public:
  explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
    setWindowTitle(QStringLiteral("Drag source"));
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setFixedSize(120, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || dragging_) return;
    dragging_ = true;
    auto* data = new QMimeData;
    data->setUrls(urls_);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    const char* name = action == Qt::CopyAction   ? "copy"
                       : action == Qt::MoveAction ? "move"
                       : action == Qt::LinkAction ? "link"
                                                  : "ignore";
    std::printf("%s\n", name);
    std::fflush(stdout);
  }

 private:
  QList<QUrl> urls_;
  bool dragging_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (int i = 1; i < argc; ++i) urls << QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
  if (urls.isEmpty()) {
    std::fputs("usage: drag_source FILE...\n", stderr);
    return 2;
  }
  DragSource source(urls);
  source.show();
  return app.exec();
}
