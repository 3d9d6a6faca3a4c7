#pragma once

#include <QProgressBar>
#include <QString>

#include <cstdint>

class QFontMetrics;
class QImage;

// The bar of the processing-status window: either the desktop's own progress
// bar, or a bar drawn here as segments or one block with a centred text that
// stays readable over both the filled and the empty part.
class CStatusProgressControl : public QProgressBar {
public:
    enum : uint32_t {
        kShowPercent = 0x001,  // "%d%%"
        kShowText = 0x002,     // the control's text, in place of the percentage
        kSystemDraw = 0x100,   // the desktop draws the bar; the other flags do nothing
        kSegments = 0x200,     // the filled part as separate segments
        kSolid = 0x400,        // the filled part as one block (when kSegments is clear)
    };
    // The shortest a text too wide for the bar is cut to.
    static constexpr int kShortestText = 5;

    explicit CStatusProgressControl(QWidget* parent = nullptr);

    void SetFlags(uint32_t flags);
    uint32_t GetFlags() const { return m_nFlags; }
    // 0 derives the count from the bar's height.
    void SetSegmentCount(int count);
    int GetSegmentCount() const { return m_nSegments; }
    void SetText(const QString& text);
    const QString& GetText() const { return m_strText; }

    // The bar as drawn without the desktop's help: white, the filled part in
    // the highlight colour, the text inverted over both.
    QImage DrawBar() const;

    // The number of segments a bar of that height shows: the count given, or
    // one per two pixels of height; never less than one.
    static int SegmentsFor(int count, int height);
    // The text cut to the width: while wider and longer than the shortest,
    // one character goes and the last three become "...".
    static QString FitText(const QString& text, const QFontMetrics& metrics, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The filled share of the range; 0 for an empty range.
    double Fraction() const;
    QString TextToShow(double fraction) const;
    void DrawSegments(QImage& bar, int filled) const;
    void DrawText(QImage& bar, const QString& text) const;

    int m_nSegments = 0;
    uint32_t m_nFlags = kSystemDraw;
    QString m_strText;
};
