/*
 * Forms the site's page addresses from the build-time base, whose trailing slashes are cut so that
 * the appended paths do not double them.
 */
#include "web_pages.h"

namespace velotrim::WebPages {
namespace {
QString base() {
  QString text = QStringLiteral(VELOTRIM_WEB_BASE);
  while (text.endsWith(u'/')) text.chop(1);
  return text;
}
}  // namespace

QString home() { return base(); }
QString guide() { return base() + QStringLiteral("/guide"); }
QString releases() { return base() + QStringLiteral("/releases"); }
QString privacy() { return base() + QStringLiteral("/privacy"); }
}  // namespace velotrim::WebPages
