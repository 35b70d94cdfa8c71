#pragma once

#include <QString>

// The product web site's pages. The base address is a build setting (VELOTRIM_WEB_BASE).
namespace velotrim::WebPages {
QString home();
QString guide();
QString releases();
QString privacy();
}  // namespace velotrim::WebPages
