#pragma once

#include <QByteArray>

// The files the main program carries as resources of type "FILE", by number.
// A file of the program's resources (FileResourcePath) wins; the panel model
// table and the locale folder's first files are built in, so every program
// that links this library has them.
inline constexpr int RCS_HMI_SPEC = 158;
// The locale folder's first locale.inf and menu-resource INI (NimMenuRes.inf):
// UTF-16LE text, built in unless the program's resources hold their own.
inline constexpr int RCS_LOCALE_INF = 212;
inline constexpr int RCS_MENURES_INF = 213;

namespace kernit {

// The resource's bytes; empty when there is no such resource.
QByteArray ProgramFileResource(int id);

}  // namespace kernit
