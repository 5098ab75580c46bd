#include "curvedecimator.h"
#include "linereducer.h"
#include "plotpainter.h"
#include "segmentlines.h"
#include "spanwriter.h"
#include "timebins.h"
#include "view.h"
#include "viewtestaccess.h"

#include <QApplication>
#include <QClipboard>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace morlan::qt::scope;

using Points = QVector<QPointF>;
using Signal = std::function<double(int i, QRandomGenerator &random)>;
using Change = std::function<void(View &)>;
using Setup = std::function<void(QPainter &)>;
Q_DECLARE_METATYPE(Signal)
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Setup)

class TestScopeDecimation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void viewMatchesSegmentLines_data();
    void viewMatchesSegmentLines();
    void randomCurvesMatchSegmentLines_data();
    void randomCurvesMatchSegmentLines();
    void pixelsOnlyWhereTheEngineWritesThemAsTheyAre_data();
    void pixelsOnlyWhereTheEngineWritesThemAsTheyAre();
    void curvePenIsOneDevicePixelWide();
    void shownAtTheScreensRatio();
    void newSamplesRepaintThePlotOnly();
    void paintCopiesThePictureIntoEachRectangle();
    void referenceMatchesSegmentLines();
    void redrawIfChanged_data();
    void redrawIfChanged();
    void incrementalRedrawsMatchSegmentLines_data();
    void incrementalRedrawsMatchSegmentLines();
    void rolledSamplesOfOneTimeMatchSegmentLines_data();
    void rolledSamplesOfOneTimeMatchSegmentLines();
    void timeBinsFollowTheStore();

private:
    static QVector<bool> rollModes(const View &view);
    static QImage segmentLinesPicture(View &view, const QVector<bool> &roll);
};

void TestScopeDecimation::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// Which channels the next redraw draws in roll mode: those whose samples span
// more than the plot, before the redraw trims them to one screen. The plot is
// the last redraw's, at the size the next one draws.
QVector<bool> TestScopeDecimation::rollModes(const View &view)
{
    QVector<bool> roll;
    const int width = view.plotArea().width();
    for (int i = 0; i < view.usedChannels(); ++i) {
        const Channel &c = view.channel(i);
        const double xPixelsPerUnit = (1.0 / (c.xscale * 10.0)) * width;
        roll.append(!c.triggered && !c.samples.isEmpty()
            && (c.samples.last().x() - c.samples.first().x()) * xPixelsPerUnit > width);
    }
    return roll;
}

// The picture as the curves are defined: each segment with its own drawLine
// and a plain one-pixel pen, channel after channel, with the closing lines,
// over the View's own background, grid and markers. Leaves the View with its
// channels disabled, showing that background alone.
QImage TestScopeDecimation::segmentLinesPicture(View &view, const QVector<bool> &rollMode)
{
    QVector<bool> enabled;
    for (int i = 0; i < view.usedChannels(); ++i) {
        enabled.append(view.channel(i).enabled);
        view.setChannelEnabled(i, false);
    }
    view.redraw();
    QPixmap expected = ViewTestAccess::pixmap(view);

    QPainter painter(&expected);
    const QRect r = view.plotArea();
    const PlotPainter &plot = ViewTestAccess::plot(view);
    for (int i = 0; i < view.usedChannels(); ++i) {
        const Channel &c = view.channel(i);
        if (!enabled.at(i) || c.samples.isEmpty())
            continue;
        // Cosmetic: one device pixel wide at any ratio, as the curves are.
        painter.setPen(PlotPainter::curvePen(c.color));
        drawSegmentLines(painter, r, c, plot.xPixelsPerUnit(c), rollMode.at(i),
            [&](double y) { return plot.rowOf(c, y); });
    }
    painter.end();
    return expected.toImage();
}

// Four channels of one kind of signal, each with its own seed, scale and
// colour, so that curves cross and cover each other.
void TestScopeDecimation::viewMatchesSegmentLines_data()
{
    QTest::addColumn<int>("trigger");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("yOffset");
    QTest::addColumn<Signal>("signal");
    QTest::addColumn<bool>("dense");
    QTest::addColumn<QSize>("size");

    const Signal sine = [](int i, QRandomGenerator &) { return 3 * std::sin(i * 0.0021); };
    const Signal noise = [](int, QRandomGenerator &r) { return r.bounded(9.0) - 4.5; };
    const Signal noisySine
        = [](int i, QRandomGenerator &r) { return 2 * std::sin(i * 0.003) + r.bounded(0.3); };
    const Signal spikes = [](int i, QRandomGenerator &r) {
        return i % 97 == 0 ? (r.bounded(2) ? 4.0 : -4.0) : 0.0;
    };
    const Signal flat = [](int, QRandomGenerator &) { return 1.0; };
    const Signal steps = [](int i, QRandomGenerator &) { return (i / 700) % 2 ? 2.0 : -2.0; };
    const Signal clamped
        = [](int i, QRandomGenerator &r) { return 9 * std::sin(i * 0.002) + r.bounded(1.0); };
    const Signal offset = [](int i, QRandomGenerator &r) {
        return -1e6 + 2 * std::sin(i * 0.002) + r.bounded(0.5);
    };

    // Default x scale: the plot is 1000 x units wide, about 0.6 pixel each.
    const int off = TriggerOff;
    const int rising = TriggerRisingEdge;
    QTest::newRow("roll, sine, 6 points a pixel")
        << off << 0.0 << 0.25 << 20000 << 0.0 << sine << true << QSize(640, 300);
    QTest::newRow("sweep, sine, 6 points a pixel, closing lines")
        << rising << 0.0 << 0.25 << 3000 << 0.0 << sine << true << QSize(640, 300);
    QTest::newRow("roll, noise over the whole height")
        << off << 0.0 << 0.2 << 20000 << 0.0 << noise << true << QSize(640, 300);
    QTest::newRow("sweep, noise, beyond the right edge")
        << rising << 0.0 << 0.1 << 12000 << 0.0 << noise << true << QSize(640, 300);
    QTest::newRow("roll, noisy sine") << off << 0.0 << 0.17 << 9000 << 0.0 << noisySine << true << QSize(640, 300);
    QTest::newRow("roll, single-sample spikes")
        << off << 0.0 << 0.1 << 15000 << 0.0 << spikes << true << QSize(640, 300);
    QTest::newRow("sweep, flat line, closing lines")
        << rising << 0.0 << 0.05 << 8000 << 0.0 << flat << true << QSize(640, 300);
    QTest::newRow("roll, steps") << off << 0.0 << 0.3 << 9000 << 0.0 << steps << true << QSize(640, 300);
    QTest::newRow("roll, clamped at the top and the bottom")
        << off << 0.0 << 0.2 << 9000 << 0.0 << clamped << true << QSize(640, 300);
    QTest::newRow("roll, x near 2^32 and a large y offset")
        << off << 4294000000.0 << 0.25 << 8000 << 1e6 << offset << true << QSize(640, 300);
    QTest::newRow("sweep, x steps far below a pixel")
        << rising << 0.0 << 0.0007 << 30000 << 0.0 << noisySine << true << QSize(640, 300);
    QTest::newRow("roll, x steps wider than the plot")
        << off << 0.0 << 2500.0 << 50 << 0.0 << noise << false << QSize(640, 300);
    QTest::newRow("sweep, x steps wider than the plot")
        << rising << 0.0 << 2500.0 << 50 << 0.0 << noise << false << QSize(640, 300);
    QTest::newRow("roll, fewer points than pixels")
        << off << 0.0 << 3.0 << 2000 << 0.0 << noisySine << false << QSize(640, 300);
    // Odd sizes put the plot's rows and columns off whole device pixels at
    // ratios such as 1.5.
    QTest::newRow("roll, noisy sine, odd size")
        << off << 0.0 << 0.17 << 9000 << 0.0 << noisySine << true << QSize(641, 301);
    QTest::newRow("sweep, sine, closing lines, odd size")
        << rising << 0.0 << 0.25 << 3000 << 0.0 << sine << true << QSize(533, 247);
}

void TestScopeDecimation::viewMatchesSegmentLines()
{
    QFETCH(int, trigger);
    QFETCH(double, x0);
    QFETCH(double, step);
    QFETCH(int, count);
    QFETCH(double, yOffset);
    QFETCH(Signal, signal);
    QFETCH(bool, dense);
    QFETCH(QSize, size);

    auto fill = [&](View &view) {
        view.resize(size);
        view.clearSelection();
        const double scales[] = {1.0, 0.5, 2.0, 1.5};
        for (int ch = 0; ch < 4; ++ch) {
            view.setYscale(ch, scales[ch]);
            view.setYOffset(ch, yOffset);
            view.setTriggerLevel(ch, -1e300); // never crossed: a single sweep
            view.setTrigger(ch, trigger);
            QRandomGenerator random(100 + ch);
            for (int i = 0; i < count; ++i)
                view.addSample(ch, x0 + i * step + ch * step / 3, signal(i + 400 * ch, random));
        }
    };
    View view;
    fill(view);
    View everySegment;
    ViewTestAccess::plot(everySegment).setDecimation(false);
    fill(everySegment);
    everySegment.redraw();

    const QVector<bool> roll = rollModes(view);
    view.redraw();
    QVERIFY(ViewTestAccess::plot(view).decimates());
    const QImage drawn = ViewTestAccess::pixmap(view).toImage();
    // The last channel's lines are still at hand: dense curves draw fewer lines
    // than they have points.
    const qsizetype lines = ViewTestAccess::plot(view).lastCurveLines().size();
    const qsizetype points = ViewTestAccess::lastCurvePoints(view).size();
    // At ratio 3 a device column holds a third of the points it holds at 1.
    if (dense && view.devicePixelRatioF() <= 2)
        QVERIFY2(lines * 2 < points, qPrintable(QStringLiteral("%1 lines").arg(lines)));

    const QImage expected = segmentLinesPicture(view, roll);
    if (dense)
        QVERIFY(drawn != ViewTestAccess::pixmap(view).toImage()); // the curves show at all
    QCOMPARE(drawn, expected);
    QCOMPARE(ViewTestAccess::pixmap(everySegment).toImage(), expected);
}

// Random curves drawn straight onto pictures of device pixel ratio 1, 2 and 4,
// at points anywhere on a 1/64 pixel grid and beyond it, with whole device
// rows as the View maps them, now and then a repeated point, and a point far
// outside the picture or not finite. At ratios that are no power of two, on
// pictures of odd sizes, with whole rows as the View maps them there (off
// whole device rows) among whole device rows; the lines are stepped into
// pixels there, not reduced.
void TestScopeDecimation::randomCurvesMatchSegmentLines_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("pointsPerPixel");
    QTest::addColumn<int>("rowRange");

    for (const double ratio : {1.0, 2.0, 4.0, 1.25, 1.5, 1.75, 3.0, 2.6}) {
        for (const double density : {0.7, 3.0, 12.0, 200.0}) {
            for (const int rows : {1, 4, 60}) {
                QTest::addRow("ratio %g, %g points a pixel, %d rows", ratio, density, rows)
                    << ratio << density << rows;
            }
        }
    }
}

void TestScopeDecimation::randomCurvesMatchSegmentLines()
{
    QFETCH(double, ratio);
    QFETCH(double, pointsPerPixel);
    QFETCH(int, rowRange);

    const bool powerOfTwo = ratio == 1.0 || ratio == 2.0 || ratio == 4.0;
    const QSize size = powerOfTwo ? QSize(96, 80) : QSize(97, 81);
    QPixmap reduced(size * ratio);
    reduced.setDevicePixelRatio(ratio);
    QPixmap segments = reduced;
    QPixmap spans = reduced;
    QPixmap spanLines = reduced;
    Points points;
    QVector<QLineF> lines;
    LineReducer reducer;
    CurveDecimator decimator;
    SpanWriter writer;
    qsizetype drawnLines = 0;
    qsizetype segmentCount = 0;
    // Colours the engine may round on their way into 8 bits a channel.
    const QColor colors[] = {Qt::darkGreen, QColor::fromHsvF(0.31f, 0.77f, 0.53f),
        QColor::fromRgbF(0.1234f, 0.5f, 0.9001f)};

    auto differs = [](const QImage &a, const QImage &b) {
        for (int py = 0; py < a.height(); ++py)
            for (int px = 0; px < a.width(); ++px)
                if (a.pixel(px, py) != b.pixel(px, py))
                    return QStringLiteral("first difference at device pixel %1, %2")
                        .arg(px)
                        .arg(py);
        return QString();
    };

    for (quint32 seed = 1; seed <= 40; ++seed) {
        QRandomGenerator random(seed * 7919 + quint32(pointsPerPixel * 10) + quint32(rowRange));
        const QColor color = colors[seed % 3];
        points.clear();
        // Runs forwards or backwards, sometimes repeating a point, sometimes
        // leaving the picture.
        const double direction = seed % 2 ? 1.0 : -1.0;
        double x = direction > 0 ? 4 : size.width() - 4;
        double row = random.bounded(size.height() * ratio);
        const int n = int(size.width() * pointsPerPixel * 0.8);
        for (int i = 0; i < n; ++i) {
            if (random.bounded(50) == 0) {
                points.append(points.isEmpty() ? QPointF(x, row / ratio) : points.last());
                continue;
            }
            if (random.bounded(1000) == 0) {
                const double far[] = {1e9, -1e9, qInf(), qQNaN()};
                points.append(QPointF(far[random.bounded(4)], row / ratio));
                continue;
            }
            x += direction * random.bounded(2.0 / pointsPerPixel);
            if (random.bounded(8) == 0)
                x = std::round(x * 64) / 64; // on the fixed-point grid
            row += random.bounded(2 * rowRange + 1) - rowRange;
            row = qBound(-3.0, row, size.height() * ratio + 3);
            if (!powerOfTwo && random.bounded(2))
                points.append(QPointF(x, std::floor(row / ratio)));
            else
                points.append(QPointF(x, std::floor(row) / ratio));
        }

        // Lines on their own, as the View closes a curve: down to a row and
        // along it, back across the picture.
        const QPointF end = points.last();
        const QPointF corner(end.x(), std::floor(size.height() * ratio / 3) / ratio);
        const QPointF across(direction > 0 ? 0.0 : size.width() - 1.0, corner.y());
        const bool closed = std::isfinite(end.x());
        auto close = [&](QPainter &painter) {
            if (closed) {
                painter.drawLine(end, corner);
                painter.drawLine(corner, across);
            }
        };

        reduced.fill(Qt::white);
        QPainter painter(&reduced);
        painter.setPen(PlotPainter::curvePen(color));
        QCOMPARE(CurveDecimator::canReduce(painter), powerOfTwo);
        QVERIFY(CurveDecimator::canStep(painter));
        if (powerOfTwo) {
            reducer.reduce(points, painter, lines);
            painter.drawLines(lines);
        } else {
            LineReducer::everySegment(points, lines);
            painter.drawLines(lines);
        }
        close(painter);
        painter.end();
        drawnLines += lines.size();
        segmentCount += points.size() - 1;

        segments.fill(Qt::white);
        painter.begin(&segments);
        painter.setPen(PlotPainter::curvePen(color));
        for (qsizetype i = 1; i < points.size(); ++i) {
            // The View leaves out segments without a finite x.
            if (std::isfinite(points.at(i - 1).x()) && std::isfinite(points.at(i).x()))
                painter.drawLine(points.at(i - 1), points.at(i));
        }
        close(painter);
        painter.end();

        // Straight into the pixels, and the lines it reports drawn through
        // the painter once more.
        spans.fill(Qt::white);
        painter.begin(&spans);
        painter.setPen(PlotPainter::curvePen(color));
        QVERIFY(writer.begin(painter));
        QVERIFY(decimator.begin(painter, writer));
        decimator.addCurve(points);
        if (closed) {
            decimator.addLine(end, corner);
            decimator.addLine(corner, across);
        }
        decimator.end(lines);
        writer.end();
        painter.end();
        spanLines.fill(Qt::white);
        painter.begin(&spanLines);
        painter.setPen(PlotPainter::curvePen(color));
        painter.drawLines(lines);
        painter.end();

        const QImage b = segments.toImage();
        const QString reducedWhere = differs(reduced.toImage(), b);
        if (!reducedWhere.isEmpty())
            QFAIL(qPrintable(QStringLiteral("seed %1, lines: %2").arg(seed).arg(reducedWhere)));
        const QString spanWhere = differs(spans.toImage(), b);
        if (!spanWhere.isEmpty())
            QFAIL(qPrintable(QStringLiteral("seed %1, pixels: %2").arg(seed).arg(spanWhere)));
        // Reported lines are in logical coordinates, which only a power of
        // two maps back exactly.
        const QString linesWhere = powerOfTwo ? differs(spanLines.toImage(), b) : QString();
        if (!linesWhere.isEmpty())
            QFAIL(qPrintable(
                QStringLiteral("seed %1, lines reported: %2").arg(seed).arg(linesWhere)));
    }
    if (powerOfTwo && pointsPerPixel / ratio >= 6 && rowRange < 60)
        QVERIFY2(drawnLines * 2 < segmentCount,
            qPrintable(QStringLiteral("%1 of %2").arg(drawnLines).arg(segmentCount)));
}

// Pixels are written straight into 32-bit images the engine writes as they
// are, through an unclipped, opaque, plain painter; anything else is left to
// the painter. Where they are written, they are the engine's.
void TestScopeDecimation::pixelsOnlyWhereTheEngineWritesThemAsTheyAre_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("direct");

    const Setup plain = [](QPainter &) {};
    const int rgb32 = QImage::Format_RGB32;
    QTest::newRow("RGB32") << rgb32 << plain << true;
    QTest::newRow("premultiplied ARGB32")
        << int(QImage::Format_ARGB32_Premultiplied) << plain << true;
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32) << plain << false;
    QTest::newRow("RGB16") << int(QImage::Format_RGB16) << plain << false;
    QTest::newRow("RGB888") << int(QImage::Format_RGB888) << plain << false;
    QTest::newRow("clipped") << rgb32 << Setup([](QPainter &p) { p.setClipRect(2, 2, 20, 20); })
                             << false;
    QTest::newRow("translucent pen") << rgb32 << Setup([](QPainter &p) {
        p.setPen(PlotPainter::curvePen(QColor(0, 0, 255, 128)));
    }) << false;
    QTest::newRow("antialiased") << rgb32 << Setup([](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
    }) << false;
    QTest::newRow("scaled by 3") << rgb32 << Setup([](QPainter &p) { p.scale(3, 3); }) << true;
    QTest::newRow("scaled by 1.5") << rgb32 << Setup([](QPainter &p) { p.scale(1.5, 1.5); })
                                   << true;
    QTest::newRow("scaled unevenly") << rgb32 << Setup([](QPainter &p) { p.scale(3, 2); })
                                     << false;
}

void TestScopeDecimation::pixelsOnlyWhereTheEngineWritesThemAsTheyAre()
{
    QFETCH(int, format);
    QFETCH(Setup, setup);
    QFETCH(bool, direct);

    QImage image(60, 40, QImage::Format(format));
    image.fill(Qt::white);
    QImage expected = image;
    Points points;
    for (int i = 0; i < 400; ++i)
        points.append(QPointF(2 + i * 0.13, 5 + (i * 7) % 31));

    QPainter painter(&image);
    painter.setPen(PlotPainter::curvePen(Qt::darkRed));
    setup(painter);
    SpanWriter writer;
    CurveDecimator decimator;
    QVector<QLineF> lines;
    const bool began = writer.begin(painter) && decimator.begin(painter, writer);
    QCOMPARE(began, direct);
    if (!began)
        return;
    decimator.addCurve(points);
    decimator.end(lines);
    writer.end();
    painter.end();

    painter.begin(&expected);
    painter.setPen(PlotPainter::curvePen(Qt::darkRed));
    setup(painter);
    for (qsizetype i = 1; i < points.size(); ++i)
        painter.drawLine(points.at(i - 1), points.at(i));
    painter.end();
    QCOMPARE(image, expected);
}

// The curve pen must stay one device pixel wide when the picture has twice the
// pixels, as the raster engine's thin-line stepper draws it.
void TestScopeDecimation::curvePenIsOneDevicePixelWide()
{
    QPixmap pixmap(QSize(40, 40) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setPen(PlotPainter::curvePen(Qt::black));
    QVERIFY(CurveDecimator::canReduce(painter));
    painter.drawLine(QPointF(5, 10), QPointF(35, 10));
    painter.drawLine(QPointF(20, 15), QPointF(20, 35));
    painter.end();

    const QImage img = pixmap.toImage();
    auto black = [&](int x, int y) { return img.pixelColor(x, y) == QColor(Qt::black); };
    QVERIFY(black(40, 20));
    QVERIFY(!black(40, 19) && !black(40, 21));
    QVERIFY(black(40, 50));
    QVERIFY(!black(39, 50) && !black(41, 50));
}

// What the widget shows is its picture drawn at the screen's device pixel
// ratio (this test also runs with QT_SCALE_FACTOR=2), pixel for pixel one
// drawLine per segment at that ratio; the copy keeps the ratio.
void TestScopeDecimation::shownAtTheScreensRatio()
{
    View view;
    view.resize(640, 300);
    view.clearSelection();
    for (int ch = 0; ch < 4; ++ch) {
        QRandomGenerator random(3 + ch);
        for (int i = 0; i < 5000; ++i)
            view.addSample(ch, i * 0.2, 3 * std::sin(i * 0.002 + ch) + random.bounded(0.5));
    }
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const qreal ratio = view.devicePixelRatioF();
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2"))
        QCOMPARE(ratio, 2.0);
    const QVector<bool> roll = rollModes(view);
    view.redraw();
    QCOMPARE(ViewTestAccess::pixmap(view).devicePixelRatio(), ratio);
    QCOMPARE(ViewTestAccess::pixmap(view).size(), view.size() * ratio);
    const QImage shown = view.grab().toImage();

    view.on_copy_image();
    const QPixmap copied = QApplication::clipboard()->pixmap();
    QCOMPARE(copied.toImage().copy(QRect(QPoint(0, 0), view.size() * ratio)),
        ViewTestAccess::pixmap(view).toImage().convertToFormat(copied.toImage().format()));
    QCOMPARE(copied.height(), int((view.height() + 4 * 14) * ratio));

    // Right of the channel buttons, which are children drawn over the picture.
    const QImage expected = segmentLinesPicture(view, roll);
    const QRect picture(QPoint(int(20 * ratio), 0), expected.size() - QSize(int(20 * ratio), 0));
    QCOMPARE(shown.copy(picture), expected.copy(picture));
}

// A redraw for new samples alone repaints the plot's rows only, and of them
// at least every pixel that changed; what the screen then shows is the
// picture, in roll and in sweep mode.
void TestScopeDecimation::newSamplesRepaintThePlotOnly()
{
    struct PaintRegions : QObject
    {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    };
    for (const int trigger : {int(TriggerOff), int(TriggerRisingEdge)}) {
        View view;
        view.resize(400, 260);
        view.setTrigger(0, trigger);
        view.setTriggerLevel(0, 0);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        PaintRegions regions;
        view.installEventFilter(&regions);
        int i = 0;
        const auto feed = [&](int count) {
            for (const int end = i + count; i < end; ++i) {
                for (int ch = 0; ch < 4; ++ch)
                    view.addSample(ch, i * 2.0, 3 * std::sin(i * 0.05 + ch));
            }
            view.redrawIfChanged();
            QCoreApplication::processEvents();
        };
        // The first paints show the whole widget.
        feed(25);
        QTest::qWait(20);
        const QRect area = view.plotArea();
        const qreal ratio = view.devicePixelRatioF();
        // Past a screen: rolled, and swept again and again. Each repaint
        // covers every pixel that changed.
        QRegion painted;
        for (int round = 0; round < 40; ++round) {
            const QImage before = ViewTestAccess::pixmap(view).toImage().copy();
            regions.painted = QRegion();
            feed(25);
            const QImage after = ViewTestAccess::pixmap(view).toImage();
            for (int y = 0; y < after.height(); ++y) {
                for (int x = 0; x < after.width(); ++x) {
                    if (after.pixel(x, y) != before.pixel(x, y)
                        && !regions.painted.contains(QPoint(int(x / ratio), int(y / ratio))))
                        QFAIL(qPrintable(QStringLiteral("round %1: (%2, %3) changed unpainted")
                                             .arg(round).arg(x).arg(y)));
                }
            }
            painted += regions.painted;
            // The offscreen platform grabs what its windows show at ratio 1 only.
            if (ratio != 1.0)
                continue;
            const QImage shown = view.screen()->grabWindow(view.winId()).toImage();
            const QImage picture = after.convertToFormat(shown.format());
            const QRect right(QPoint(20, 0), picture.size() - QSize(20, 0));
            QCOMPARE(shown.copy(right), picture.copy(right));
        }
        QVERIFY(!painted.isEmpty());
        QVERIFY(!painted.intersects(QRect(0, 0, area.left() - 2, view.height())));
        QVERIFY(!painted.intersects(QRect(0, area.bottom() + 1, view.width(), 20)));
    }
}

// A paint of a region of several rectangles copies the picture into each of
// them, pixel for pixel, and nothing beside them.
void TestScopeDecimation::paintCopiesThePictureIntoEachRectangle()
{
    View view;
    view.resize(400, 260);
    for (int i = 0; i < 300; ++i) {
        for (int ch = 0; ch < 4; ++ch)
            view.addSample(ch, i * 2.0, 3 * std::sin(i * 0.05 + ch));
    }
    view.redraw();
    const qreal ratio = view.devicePixelRatioF();
    const QImage picture = ViewTestAccess::pixmap(view).toImage();
    QRegion region(QRect(40, 10, 31, 100));
    region += QRect(90, 50, 64, 7);
    region += QRect(300, 0, 50, 200);
    QVERIFY(region.rectCount() > 1);
    QImage shown(picture.size(), picture.format());
    shown.setDevicePixelRatio(ratio);
    const QRgb untouched = qRgb(1, 2, 3);
    shown.fill(untouched);
    // The region's top left corner goes to the offset given.
    view.render(&shown, region.boundingRect().topLeft(), region, QWidget::RenderFlags());
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const bool inside = region.contains(QPoint(int(x / ratio), int(y / ratio)));
            if (shown.pixel(x, y) != (inside ? picture.pixel(x, y) : untouched))
                QFAIL(qPrintable(QStringLiteral("(%1, %2) %3").arg(x).arg(y).arg(inside)));
        }
    }
}

void TestScopeDecimation::redrawIfChanged_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("redraws");
    // A rolled curve stays rolled, where redraw() draws a trimmed one from the
    // left edge.
    QTest::addColumn<bool>("asRedraw");

    QTest::newRow("nothing") << Change([](View &) {}) << false << true;
    QTest::newRow("a name") << Change([](View &v) { v.setChannelName(0, "Speed"); }) << false
                            << true;
    QTest::newRow("a sample for a channel out of use")
        << Change([](View &v) { v.addSample(5, 10, 1); }) << false << true;
    QTest::newRow("a sample dropped by a full sweep") << Change([](View &v) {
        v.setTrigger(0, TriggerRisingEdge);
        v.addSample(0, 0, -1);
        // The first of these fires the trigger; the sweep then fills up.
        for (int i = 0; i < View::maxTriggeredSamples; ++i)
            v.addSample(0, i, 1);
        QCOMPARE(v.channel(0).samples.size(), View::maxTriggeredSamples);
        v.redraw();
        v.addSample(0, 1e6, 1);
    }) << false << true;
    QTest::newRow("a setting, already redrawn")
        << Change([](View &v) { v.setYOffset(1, 2); }) << false << true;
    QTest::newRow("a sample stored")
        << Change([](View &v) { v.addSample(2, 10, 1); }) << true << true;
    QTest::newRow("a roll-mode curve, trimmed by a redraw") << Change([](View &v) {
        for (int x = 20; x <= 3000; x += 10)
            v.addSample(0, x, 1);
        v.redraw();
    }) << false << false;
    QTest::newRow("the size, while hidden")
        << Change([](View &v) { v.resize(500, 300); }) << true << true;
    QTest::newRow("the palette") << Change([](View &v) {
        QPalette palette = v.palette();
        palette.setColor(QPalette::Dark, Qt::darkMagenta);
        v.setPalette(palette);
    }) << true << true;
}

void TestScopeDecimation::redrawIfChanged()
{
    QFETCH(Change, change);
    QFETCH(bool, redraws);
    QFETCH(bool, asRedraw);

    View view;
    view.resize(400, 300);
    view.addSample(0, 0, 1);
    view.addSample(0, 10, 2);
    view.redraw();
    view.redrawIfChanged();
    const qint64 before = ViewTestAccess::pixmap(view).cacheKey();
    view.redrawIfChanged();
    QCOMPARE(ViewTestAccess::pixmap(view).cacheKey(), before);

    change(view);
    const qint64 afterChange = ViewTestAccess::pixmap(view).cacheKey();
    view.redrawIfChanged();
    QCOMPARE(ViewTestAccess::pixmap(view).cacheKey() != afterChange, redraws);

    // What it drew is what a redraw draws, the rolled curve aside.
    const QImage picture = ViewTestAccess::pixmap(view).toImage();
    view.redraw();
    QCOMPARE(picture == ViewTestAccess::pixmap(view).toImage(), asRedraw);
    // And once drawn, nothing is left to do.
    const qint64 settled = ViewTestAccess::pixmap(view).cacheKey();
    view.redrawIfChanged();
    QCOMPARE(ViewTestAccess::pixmap(view).cacheKey(), settled);
}

// A reference sweep goes into the pixels as one line per segment would set
// them, beneath the live curves, in the channels' lighter colours.
void TestScopeDecimation::referenceMatchesSegmentLines()
{
    auto feed = [](View &view, double phase) {
        for (int ch = 0; ch < 2; ++ch) {
            QRandomGenerator random(7 + ch);
            for (int i = 0; i < 6000; ++i)
                view.addSample(
                    ch, i * 0.17, 3 * std::sin(i * 0.003 + phase + ch) + random.bounded(0.4));
        }
    };
    View views[2];
    ViewTestAccess::plot(views[1]).setDecimation(false);
    for (View &view : views) {
        view.resize(640, 300);
        view.clearSelection();
        view.setChannelCount(2);
        feed(view, 0);
        view.redraw();
        view.setRunning(false);
        view.holdReference();
        QVERIFY(view.hasReference());
        view.setRunning(true);
        feed(view, 1.5);
        view.redraw();
    }
    const QImage drawn = ViewTestAccess::pixmap(views[0]).toImage();
    QCOMPARE(drawn, ViewTestAccess::pixmap(views[1]).toImage());
    const QColor lighter = PlotPainter::referenceColor(
        views[0].channel(0).color, views[0].palette().color(views[0].backgroundRole()));
    int reference = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            reference += drawn.pixelColor(x, y) == lighter ? 1 : 0;
    }
    QVERIFY(reference > 100);
}

// Redraws at every tick of new samples, as the motor windows make them, set
// the pixels of a pass over every sample (a View that keeps nothing from one
// paint to the next, filled anew each time) through trigger firings, a sweep
// that completes, stores cleared, scales, offsets and sizes changed, a
// reference held, cursors and the selected channel's markers moved;
// and in the end those of one drawLine per segment. At ratio 2 as well (this
// test also runs with QT_SCALE_FACTOR=2).
void TestScopeDecimation::incrementalRedrawsMatchSegmentLines_data()
{
    QTest::addColumn<int>("trigger");
    QTest::addColumn<double>("level");
    QTest::addColumn<Change>("change"); // halfway
    // Whether the end is one drawLine per segment over the background and grid
    // alone (no reference, cursor or pre-trigger in the picture).
    QTest::addColumn<bool>("bare");

    const Change none = [](View &) {};
    const int rising = TriggerRisingEdge;
    const int off = TriggerOff;
    QTest::newRow("sweep, fired again and again") << rising << 0.0 << none << true;
    QTest::newRow("sweep, completing and held") << rising << 2.9 << none << true;
    QTest::newRow("roll") << off << 0.0 << none << true;
    QTest::newRow("sweep, x scale") << rising << 2.9 << Change([](View &v) {
        for (int ch = 0; ch < 4; ++ch)
            v.setXscale(ch, 70);
    }) << true;
    QTest::newRow("sweep, y scale and offset") << rising << 2.9 << Change([](View &v) {
        v.setYscale(1, 2);
        v.setYOffset(2, 0.7);
    }) << true;
    QTest::newRow("sweep, resized") << rising << 2.9
                                    << Change([](View &v) { v.resize(701, 333); }) << true;
    QTest::newRow("roll, resized") << off << 0.0 << Change([](View &v) { v.resize(701, 333); })
                                   << true;
    QTest::newRow("roll, time starting over")
        << off << 0.0 << Change([](View &v) { v.addSample(0, -1e6, 1); }) << true;
    QTest::newRow("roll, single shot clearing the stores")
        << off << 0.0 << Change([](View &v) { v.armSingle(); }) << true;
    QTest::newRow("sweep, a channel disabled") << rising << 2.9
                                               << Change([](View &v) {
                                                      v.setChannelEnabled(2, false);
                                                  })
                                               << true;
    QTest::newRow("sweep, reference held") << rising << 0.0 << Change([](View &v) {
        v.setRunning(false);
        v.holdReference();
        QVERIFY(v.hasReference());
        v.setRunning(true);
    }) << false;
    QTest::newRow("sweep, pre-trigger") << rising << 0.0
                                        << Change([](View &v) { v.setPreTrigger(25); }) << false;
    QTest::newRow("roll, cursors") << off << 0.0 << Change([](View &v) {
        v.setCursor(0, 100);
        v.setCursor(1, 300.5);
    }) << false;
    // The markers of the selected channel stay in a picture painted over.
    QTest::newRow("roll, a channel selected, its offset moved")
        << off << 0.0 << Change([](View &v) {
               v.findChildren<QPushButton *>().at(1)->click();
               QCOMPARE(ViewTestAccess::selection(v), 1);
               v.setYOffset(1, 0.8);
           }) << false;
    QTest::newRow("sweep, the trigger channel selected, its level entered")
        << rising << 0.0 << Change([](View &v) {
               v.findChildren<QPushButton *>().at(0)->click();
               v.enterTriggerLevel(0, 1.5);
           }) << false;
}

void TestScopeDecimation::incrementalRedrawsMatchSegmentLines()
{
    QFETCH(int, trigger);
    QFETCH(double, level);
    QFETCH(Change, change);
    QFETCH(bool, bare);

    // The second keeps nothing of the last paint: filled anew, every sample
    // stepped.
    View views[2];
    ViewTestAccess::plot(views[1]).setIncremental(false);
    ViewTestAccess::plot(views[1]).setRepaintInPlace(false);
    QVERIFY(ViewTestAccess::plot(views[0]).isIncremental());
    for (View &view : views) {
        view.resize(640, 300);
        view.clearSelection();
        view.setTriggerLevel(0, level);
        view.setTrigger(0, trigger);
        for (int ch = 1; ch < 4; ++ch)
            view.setTrigger(ch, trigger == TriggerOff ? TriggerOff : TriggerFollowFirst);
        view.redraw();
    }
    // 0.25 x units a sample: a screen holds 4,000; the sine's period is about
    // 5,200, so that a sweep at 2.9 completes before the next firing.
    QRandomGenerator random(41);
    const int ticks = 90;
    const int perTick = 100;
    for (int tick = 0; tick < ticks; ++tick) {
        if (tick == ticks / 2) {
            for (View &view : views)
                change(view);
        }
        for (int i = tick * perTick; i < (tick + 1) * perTick; ++i) {
            double y[4];
            for (int ch = 0; ch < 4; ++ch)
                y[ch] = 3 * std::sin(i * 0.0012 + ch) + random.bounded(0.3);
            for (View &view : views) {
                for (int ch = 0; ch < 4; ++ch)
                    view.addSample(ch, i * 0.25, y[ch]);
            }
        }
        for (View &view : views)
            view.redrawIfChanged();
        QCOMPARE(ViewTestAccess::pixmap(views[0]).toImage(),
            ViewTestAccess::pixmap(views[1]).toImage());
    }
    if (!bare)
        return;
    QVector<bool> rolled;
    for (int ch = 0; ch < views[0].usedChannels(); ++ch)
        rolled.append(ViewTestAccess::channels(views[0]).isRolled(ch));
    const QImage drawn = ViewTestAccess::pixmap(views[0]).toImage();
    QCOMPARE(drawn, segmentLinesPicture(views[0], rolled));
}

// Roll mode with several samples to an x, as a board's millisecond clock
// stamps them, each x mapped once per redraw (TimeBins): at every tick of new
// samples the picture is the one that steps every sample, and in the end one
// drawLine per segment; with values alike within an x (dots), rows repeating
// (the dots kept per x and more), values over the whole height, clamped and
// not a number, through changes of scale and a store that starts over. Also
// at ratio 2 (QT_SCALE_FACTOR=2).
void TestScopeDecimation::rolledSamplesOfOneTimeMatchSegmentLines_data()
{
    QTest::addColumn<int>("perX"); // samples to an x
    QTest::addColumn<Signal>("value"); // of sample i
    QTest::addColumn<double>("xscale");
    QTest::addColumn<Change>("change"); // halfway

    const Change none = [](View &) {};
    const Signal sine = [](int i, QRandomGenerator &) { return 3 * std::sin(i / 5 * 0.004); };
    const Signal fewRows = [](int i, QRandomGenerator &random) {
        return std::round(3 * std::sin(i * 0.0008) + random.bounded(0.4) * 4) / 4;
    };
    const Signal noise
        = [](int, QRandomGenerator &random) { return random.bounded(12.0) - 6.0; };
    const Signal clamped = [](int i, QRandomGenerator &random) {
        const int k = random.bounded(40);
        if (k == 0)
            return qQNaN();
        if (k < 4)
            return (k % 2 ? 1 : -1) * 1e9;
        return std::round(4 * std::sin(i * 0.001) + random.bounded(1.0));
    };
    // Drawn from the bins where they cost less than the samples (12 to an
    // x), as the samples elsewhere (5 to an x): the same pixels either way.
    QTest::newRow("5 alike to an x") << 5 << sine << 100.0 << none;
    QTest::newRow("5 to an x, rows repeating") << 5 << fewRows << 100.0 << none;
    QTest::newRow("12 to an x, rows repeating") << 12 << fewRows << 100.0 << none;
    QTest::newRow("12 to an x, over the whole height") << 12 << noise << 100.0 << none;
    QTest::newRow("12 to an x, clamped and not a number") << 12 << clamped << 100.0 << none;
    QTest::newRow("12 to an x, y scale and offset") << 12 << fewRows << 100.0 << Change([](View &v) {
        v.setYscale(1, 0.5);
        v.setYOffset(2, 0.7);
    });
    QTest::newRow("12 to an x, x scale") << 12 << fewRows << 100.0 << Change([](View &v) {
        for (int ch = 0; ch < 4; ++ch)
            v.setXscale(ch, 37);
    });
    QTest::newRow("12 to an x, time starting over")
        << 12 << fewRows << 100.0 << Change([](View &v) { v.addSample(0, -1e6, 1); });
}

void TestScopeDecimation::rolledSamplesOfOneTimeMatchSegmentLines()
{
    QFETCH(int, perX);
    QFETCH(Signal, value);
    QFETCH(double, xscale);
    QFETCH(Change, change);

    View views[2];
    ViewTestAccess::plot(views[1]).setIncremental(false);
    for (View &view : views) {
        view.resize(640, 300);
        view.clearSelection();
        for (int ch = 0; ch < 4; ++ch)
            view.setXscale(ch, xscale);
        view.redraw();
    }
    const int perTick = 10 * perX; // 10 x a tick
    const int before = int(xscale * 10 * perX * 1.5); // a screen and a half
    QRandomGenerator random(43);
    int i = 0;
    auto feed = [&](int count) {
        for (const int end = i + count; i < end; ++i) {
            for (int ch = 0; ch < 4; ++ch) {
                const double y = ch == 0 ? value(i, random) : value(i + 997 * ch, random);
                for (View &view : views)
                    view.addSample(ch, i / perX, y);
            }
        }
    };
    feed(before);
    const int ticks = 40;
    for (int tick = 0; tick < ticks; ++tick) {
        if (tick == ticks / 2) {
            for (View &view : views)
                change(view);
        }
        feed(perTick);
        for (View &view : views)
            view.redrawIfChanged();
        QCOMPARE(ViewTestAccess::pixmap(views[0]).toImage(),
            ViewTestAccess::pixmap(views[1]).toImage());
    }
    QVector<bool> rolled;
    for (int ch = 0; ch < views[0].usedChannels(); ++ch) {
        rolled.append(ViewTestAccess::channels(views[0]).isRolled(ch));
        QVERIFY(rolled.last());
    }
    const QImage drawn = ViewTestAccess::pixmap(views[0]).toImage();
    QCOMPARE(drawn, segmentLinesPicture(views[0], rolled));
}

// The bins kept while samples leave the store at the front, also in the middle
// of an x, and arrive at the back, and after it was cleared, give points whose
// lines set the pixels of the samples' lines, as bins made anew do.
void TestScopeDecimation::timeBinsFollowTheStore()
{
    CurveMapping curve;
    curve.step = -1;
    curve.xOrigin = 300;
    curve.xScale = 0.456;
    curve.yScale = 3;
    curve.centerY = 40;
    curve.top = 2;
    curve.bottom = 78;
    const auto anywhere = [](const QPointF &) { return true; };
    auto linesOf = [&](const QVector<QPointF> &points) {
        QImage image(320, 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(PlotPainter::curvePen(Qt::black));
        for (qsizetype i = 1; i < points.size(); ++i)
            painter.drawLine(points.at(i - 1), points.at(i));
        return image;
    };
    auto binned = [&](const SampleStore &samples, TimeBins &bins) {
        QVector<QPointF> points;
        bins.update(samples, curve);
        points.resize(bins.points(samples, curve, anywhere, points));
        return linesOf(points);
    };
    SampleStore samples;
    TimeBins kept;
    QRandomGenerator random(47);
    int x = 0;
    for (int round = 0; round < 40; ++round) {
        const int add = random.bounded(1, 40);
        for (int k = 0; k < add; ++k) {
            x += random.bounded(8) == 0 ? 1 : 0;
            samples.append(QPointF(x, random.bounded(5) - 2));
        }
        if (round == 20)
            samples.clear();
        else
            samples.removeFirst(random.bounded(qMax(qsizetype(1), samples.size() / 2)));
        if (samples.isEmpty())
            samples.append(QPointF(x, 0));
        curve.xFrom = samples.last().x();
        QVector<QPointF> each;
        for (qsizetype i = samples.size() - 1; i >= 0; --i)
            each.append(curve.map(samples.at(i)));
        const QImage expected = linesOf(each);
        TimeBins fresh;
        QCOMPARE(binned(samples, fresh), expected);
        QCOMPARE(binned(samples, kept), expected);
    }
}

QTEST_MAIN(TestScopeDecimation)
#include "tst_scopedecimation.moc"
