#pragma once

#include <QKeySequence>
#include <QString>

// The menu commands' keyboard shortcuts, in one place: the menus bind them and the buttons'
// help texts name them.
namespace velotrim::Shortcuts {

inline const QKeySequence addFiles{Qt::CTRL | Qt::Key_O};
inline const QKeySequence addFolder{Qt::CTRL | Qt::SHIFT | Qt::Key_O};
inline const QKeySequence editSpreadsheet{Qt::CTRL | Qt::SHIFT | Qt::Key_M};
inline const QKeySequence exportDraft{Qt::CTRL | Qt::Key_E};
inline const QKeySequence exportReceipt{Qt::CTRL | Qt::SHIFT | Qt::Key_E};
inline const QKeySequence renamePreviewed{Qt::CTRL | Qt::Key_Return};
inline const QKeySequence clearBatch{Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace};
inline const QKeySequence saveRecipe{Qt::CTRL | Qt::SHIFT | Qt::Key_S};
inline const QKeySequence undoLastBatch{Qt::CTRL | Qt::ALT | Qt::Key_Z};
inline const QKeySequence compactWindow{Qt::CTRL | Qt::ALT | Qt::Key_0};

// As the menus show it, e.g. "Ctrl+Return".
inline QString text(const QKeySequence& sequence) { return sequence.toString(QKeySequence::NativeText); }

}  // namespace velotrim::Shortcuts
