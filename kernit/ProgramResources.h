#pragma once

#include <QByteArray>

// The files the main program carries as resources of type "FILE", by number.
// A file of the program's resources (FileResourcePath) wins; the panel model
// table is built in, so every program that links this library has it.
inline constexpr int RCS_HMI_SPEC = 158;

namespace kernit {

// The resource's bytes; empty when there is no such resource.
QByteArray ProgramFileResource(int id);

}  // namespace kernit
