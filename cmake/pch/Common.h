// The headers most of the tree includes, compiled once per target instead of
// once per file. A Qt module's headers join only where the target can see
// them, so a core library never gains a header of a module it does not link.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<QString>)
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#endif

#if __has_include(<QPainter>)
#include <QImage>
#include <QPainter>
#endif

#if __has_include(<QWidget>)
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#endif
