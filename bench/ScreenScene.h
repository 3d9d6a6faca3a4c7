#pragma once

#include "include/DeviceInfo.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// The screen benchmark's scene: 1,000 objects of the project's own kinds on
// one 800 x 600 base screen, in a grid of 25 columns and 40 rows. Object i is
// of kind i % 5: a bit lamp with texts, a numeric display, a text (a word
// message from the text library, or a character display on every second
// one), a lamp shown by images of the image library, and a toggle switch
// with texts. Every object reads its own internal device.
namespace screenscene {

inline constexpr int kWidth = 800;
inline constexpr int kHeight = 600;
inline constexpr int kObjects = 1000;
inline constexpr uint32_t kScreen = 0x60001;
// A second base screen with the first few objects of the scene only: what a
// running window shows before it changes to the scene.
inline constexpr uint32_t kSmallScreen = 0x60002;
inline constexpr int kSmallObjects = 5;
inline constexpr int kImages = 4;

enum class Kind { Lamp, Number, Text, Image, Switch };

Kind KindOf(int i);
// A character display rather than a word message (the second of each pair of
// texts).
bool IsCharDisplay(int i);
QRect RectOf(int i);

// The value object i shows: the bit of lamps, images and switches (0 or 1),
// the number of numeric displays, the text id of messages.
uint32_t ValueOf(int i);
// The numbers' generation: each one gives the 200 numeric displays values
// that the generations before it did not show for a long while (0, the
// first, is what the scene starts with). SetValues writes the numbers of
// the current generation.
void SetNumberGeneration(int generation);
// The four characters a character display shows.
QString CharsOf(int i);
// The text of text id `id` in the text library.
QString LibraryText(uint32_t id);

// The devices: a bit per object, a word per number or message, two words
// (four characters) per character display.
CDeviceInfo BitOf(int i);
CDeviceInfo WordOf(int i);
CDeviceInfo CharsDeviceOf(int i);

// The pictures of the image library, id kFirstImage + n.
inline constexpr uint32_t kFirstImage = 0x100;
QImage ImagePicture(int n);
// Which picture image object i shows.
int ImageOf(int i);

// Writes the project (the two screens, text library, image library and image
// files) under root's "/FlashDisk". False when a file cannot be written.
bool WriteProject(const QString& root);

// Sets every object's device in the internal memory. False when one cannot be set.
bool SetValues();

// The scene drawn by a plain QPainter into a picture of the screen's size:
// the same fills, frames, texts (same font) and images. The pictures are made
// once, as the program keeps the pictures it has decoded, and each text is
// laid out once and kept, as the program keeps the texts it laid out: a text
// not met before (a number's new value) is laid out when it is first drawn.
class BareScene {
public:
    BareScene();
    ~BareScene();
    BareScene(const BareScene&) = delete;
    BareScene& operator=(const BareScene&) = delete;

    void Draw(QImage& image);

private:
    struct Texts;
    std::vector<QImage> m_pictures;
    std::unique_ptr<Texts> m_texts;
};

}  // namespace screenscene
