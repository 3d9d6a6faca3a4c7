/*
 * Recycles whole-screen pixel buffers through one mutex-guarded list shared by all callers. Keep
 * appends at the back and drops the front entry when the list is full, so the list runs from
 * oldest to newest. Take removes the first match and hands it over, and Prepare fills the list
 * ahead of time. No lock is held while a picture is allocated or filled.
 */
#include "vistel/drawing/SparePictures.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Store {
    std::mutex mutex;
    std::vector<QImage> pictures;
};

// Never destroyed: screens may go while the program's statics are destroyed.
Store& Kept()
{
    static Store* store = new Store;
    return *store;
}

}  // namespace

QImage CSparePictures::Take(QSize size)
{
    Store& store = Kept();
    {
        std::lock_guard lock(store.mutex);
        for (auto it = store.pictures.begin(); it != store.pictures.end(); ++it) {
            if (it->size() == size) {
                QImage picture = std::move(*it);
                store.pictures.erase(it);
                return picture;
            }
        }
    }
    return QImage(size, QImage::Format_RGB32);
}

void CSparePictures::Keep(QImage&& picture)
{
    // A detached picture has no other holder, so whoever takes it later can write to it without
    // disturbing or copying another image's pixels.
    if (picture.isNull() || !picture.isDetached() || picture.format() != QImage::Format_RGB32)
        return;
    Store& store = Kept();
    std::lock_guard lock(store.mutex);
    if (store.pictures.size() >= kKept)
        store.pictures.erase(store.pictures.begin());
    store.pictures.push_back(std::move(picture));
}

void CSparePictures::Prepare(QSize size, size_t count)
{
    count = std::min(count, kKept);
    // The count is read once and then advanced locally, so pictures that other threads take or
    // keep meanwhile are not noticed.
    for (size_t kept = KeptCount(size); kept < count; ++kept) {
        QImage picture(size, QImage::Format_RGB32);
        if (picture.isNull())
            return;
        // Every page written once: whoever takes it fills it at memory speed.
        picture.fill(Qt::black);
        Keep(std::move(picture));
    }
}

size_t CSparePictures::KeptCount(QSize size)
{
    Store& store = Kept();
    std::lock_guard lock(store.mutex);
    return size_t(std::count_if(store.pictures.begin(), store.pictures.end(),
                                [&](const QImage& picture) { return picture.size() == size; }));
}

void CSparePictures::ClearForTesting()
{
    Store& store = Kept();
    std::lock_guard lock(store.mutex);
    store.pictures.clear();
}
