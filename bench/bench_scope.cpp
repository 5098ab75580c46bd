// Redraw of the scope at 1600 x 900 with four channels, 1,000 and 10,000
// samples on screen each, decimated and with one line per segment, and the
// floor beneath any drawing of the same curves: fill the picture, draw the
// grid, map every sample and write each column's vertical span straight into
// the image. All variants run side by side in one process, round after round
// in turns, so that the machine's noise falls on all of them alike. Every
// figure is the thread's CPU time.
//
// Two kinds of signal: a motor's step responses as the motor windows plot them
// (set-point, actual speed, current, control value, with measurement noise),
// and the worst case, noise over the whole height on every channel. Then, for
// the running tool, a scope at the motor windows' default size (320 x 242) with
// one second of a 1 kHz motor on screen.
//
// Prints, for grepping: "redraw / floor, motor 1000: R" (and motor 10000,
// noise 1000 and 10000, and motor 1000, 320 x 242) and "differing pixels: N".
// Then it runs once more in a process of its own with QT_SCALE_FACTOR=2, which
// prints the same lines with ", device pixel ratio 2" after the case, and
// "differing pixels, device pixel ratio 2: N" for what the widget shows
// (grab()) against one drawLine per segment drawn at that ratio, with the
// picture's against the undecimated one's (at ratio 1, "differing pixels"
// counts both as well). Exits with 1 if any pixel differs.
//
// Every redraw above draws the whole curve anew into a picture filled anew
// (the View's kept curves, which a redraw of unchanged samples would write
// again as they were, and its repaint in place are switched off), so that the
// figures compare with the floor. Then the redraws as the
// motor windows make them: at their size in the tool (495 x 240 on a 1366 x
// 768 screen, which bench_tool prints), four channels of a motor stamped with
// the board's millisecond clock (1 and 5 kHz a motor: several samples share a
// millisecond, and the set-point one value),
// 10 ms of samples added before each redrawIfChanged(), in roll mode (the
// motor windows' default) and in sweep mode (a rising trigger on the
// set-point), each with the kept curves and the picture painted over in
// place and without them (every sample stepped, the picture filled), beside the floor
// over the same samples: "tick / floor, roll, 5 kHz: R" and "tick, kept /
// every sample, sweep, 5 kHz: R". Every tick's picture is compared, pixel for
// pixel, with the one that keeps nothing.
//
// Usage: bench_scope [--rounds N]   (default 60)

#include "segmentlines.h"
#include "spread.h"
#include "threadclock.h"
#include "view.h"
#include "viewtestaccess.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

using morlan::qt::scope::Channel;
using morlan::qt::scope::PlotPainter;
using morlan::qt::scope::View;
using morlan::qt::scope::ViewTestAccess;

namespace {

// The least any drawing of the view's curves can do: the fill, the grid as
// one-pixel runs, every sample mapped as the view maps it (sweep mode, as all
// curves here are), and one vertical run per column and curve from its highest
// to its lowest sample, in device pixels at the picture's (whole) ratio. No
// joins between columns, no exactness.
class Floor
{
public:
    explicit Floor(const View &view)
        : view(view)
        , image(ViewTestAccess::pixmap(view).size(), ViewTestAccess::pixmap(view).toImage().format())
        , pixels(reinterpret_cast<quint32 *>(image.bits()))
        , stride(image.bytesPerLine() / 4)
        , k(std::max(1, int(ViewTestAccess::pixmap(view).devicePixelRatio())))
    {
    }

    const QImage &picture() const { return image; }

    void draw()
    {
        const QRect r = view.plotArea();
        image.fill(view.palette().color(view.backgroundRole()));
        const quint32 grid = 0xff000000 | view.palette().dark().color().rgb();
        const int w = r.width();
        const int h = r.height();
        for (int i = 1; i <= 9; ++i)
            column(k * (r.left() + (w * i) / 10), k * r.top(), k * r.bottom(), grid);
        for (int j = 1; j <= 9; ++j)
            row(k * (r.bottom() - (j * h) / 10), k * r.left(), k * r.right(), grid);
        row(k * r.top(), k * r.left(), k * (r.right() + 1), grid);
        row(k * (r.bottom() + 1), k * r.left(), k * (r.right() + 1), grid);
        column(k * r.left(), k * r.top(), k * (r.bottom() + 1), grid);
        column(k * (r.right() + 1), k * r.top(), k * (r.bottom() + 1), grid);

        const int centerY = (r.top() + r.bottom()) / 2;
        const PlotPainter &plot = ViewTestAccess::plot(view);
        top.assign(size_t(image.width()), INT_MAX);
        bottom.assign(size_t(image.width()), INT_MIN);
        for (int ch = 0; ch < view.usedChannels(); ++ch) {
            const Channel &c = view.channel(ch);
            const double x0 = c.samples.first().x();
            const double xPixelsPerUnit = plot.xPixelsPerUnit(c);
            const double yPixelsPerUnit = plot.yPixelsPerUnit(c);
            int first = INT_MAX;
            int last = -1;
            for (const QPointF &s : c.samples) {
                const int x = int(k * (r.left() + (s.x() - x0) * xPixelsPerUnit));
                const double y = centerY - (s.y() + c.yOffset) * yPixelsPerUnit;
                const int rowOf = k
                    * (std::isnan(y) ? r.bottom()
                                     : int(qBound(double(r.top()), y, double(r.bottom()))));
                if (x < 0 || x >= image.width())
                    continue;
                top[size_t(x)] = std::min(top[size_t(x)], rowOf);
                bottom[size_t(x)] = std::max(bottom[size_t(x)], rowOf);
                first = std::min(first, x);
                last = std::max(last, x);
            }
            const quint32 value = 0xff000000 | c.color.rgb();
            for (int x = first; x <= last; ++x) {
                if (top[size_t(x)] <= bottom[size_t(x)])
                    column(x, top[size_t(x)], bottom[size_t(x)], value);
                top[size_t(x)] = INT_MAX;
                bottom[size_t(x)] = INT_MIN;
            }
        }
    }

private:
    void column(int x, int y0, int y1, quint32 value)
    {
        quint32 *p = pixels + qsizetype(y0) * stride + x;
        for (int y = y0; y <= y1; ++y, p += stride)
            *p = value;
    }
    void row(int y, int x0, int x1, quint32 value)
    {
        quint32 *line = pixels + qsizetype(y) * stride;
        std::fill(line + x0, line + x1 + 1, value);
    }

    const View &view;
    QImage image;
    quint32 *pixels;
    qsizetype stride;
    std::vector<int> top;
    std::vector<int> bottom;
    int k; // device pixels to a pixel
};

// The pixels in which what the view shows (grab(), right of the channel
// buttons, which are children drawn over the picture) differs from its
// background, grid and curves drawn with one drawLine per line and segment at
// the view's device pixel ratio. The view shows no markers.
qint64 differingFromSegmentLines(View &view)
{
    const qreal ratio = view.devicePixelRatioF();
    const QImage shown = view.grab().toImage();
    QPixmap expected(shown.size());
    expected.setDevicePixelRatio(ratio);
    expected.fill(view.palette().color(view.backgroundRole()));
    QPainter painter(&expected);
    painter.setPen(PlotPainter::curvePen(view.palette().dark().color()));
    const QRect r = view.plotArea();
    drawGridLines(painter, r);
    const PlotPainter &plot = ViewTestAccess::plot(view);
    for (int ch = 0; ch < view.usedChannels(); ++ch) {
        const Channel &c = view.channel(ch);
        painter.setPen(PlotPainter::curvePen(c.color));
        drawSegmentLines(painter, r, c, plot.xPixelsPerUnit(c), false,
            [&](double y) { return plot.rowOf(c, y); });
    }
    painter.end();
    const QImage reference = expected.toImage().convertToFormat(shown.format());
    qint64 differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = int(20 * ratio); x < shown.width(); ++x)
            differing += shown.pixel(x, y) != reference.pixel(x, y) ? 1 : 0;
    }
    return differing;
}

enum class Kind { Motor, Noise };

// Samples at 1 ms steps; the x scale makes `count` of them span the plot
// (just under it, so that every redraw draws the same picture).
void fill(View &view, Kind kind, int count, const QSize &size)
{
    view.resize(size);
    view.clearSelection();
    view.setChannelCount(4);
    const double yscales[] = {100, 100, 1, 50};
    for (int ch = 0; ch < 4; ++ch) {
        view.setXscale(ch, count / 10.0);
        view.setYscale(ch, yscales[ch]);
    }

    QRandomGenerator random(31);
    auto gauss = [&random](double sigma) {
        double sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += random.generateDouble() - 0.5;
        return sum * sigma * std::sqrt(3.0);
    };
    double speed = 0;
    for (int t = 0; t < count; ++t) {
        double y[4];
        if (kind == Kind::Motor) {
            // Steps every 400 ms: about 1.5 to 15 steps on screen.
            const double setPoint = ((t / 400) % 2 ? 1 : -1) * 300.0 * (1 + (t / 800) % 2);
            speed += (setPoint - speed) / 30.0;
            y[0] = setPoint;
            y[1] = speed + gauss(3);
            y[2] = 0.01 * (setPoint - speed) + gauss(0.05);
            y[3] = 0.4 * (setPoint - speed) + speed / 6 + gauss(2);
        } else {
            for (int ch = 0; ch < 4; ++ch)
                y[ch] = (random.generateDouble() - 0.5) * 10 * yscales[ch];
        }
        for (int ch = 0; ch < 4; ++ch)
            view.addSample(ch, t, y[ch]);
    }
}

// The motor windows' redraws, one tick of new samples after another: two
// views fed alike, one keeping its curves from tick to tick and one not, and
// the floor over what the first shows.
struct Ticks
{
    const char *mode;
    bool sweep;
    int perMs; // samples a motor and millisecond
    View kept;
    View every;
    std::unique_ptr<Floor> floor;
    int ms = 0;
    double speed = 0;
    QRandomGenerator random {41};
    std::vector<double> times[3];
    std::vector<double> overFloor;
    std::vector<double> everyOverKept;
    qint64 differing = 0;

    void setUp(const QSize &size)
    {
        for (View *view : {&kept, &every}) {
            view->resize(size);
            view->clearSelection();
            view->setChannelCount(4);
            const double yscales[] = {100, 100, 1, 50};
            for (int ch = 0; ch < 4; ++ch)
                view->setYscale(ch, yscales[ch]);
            if (sweep) {
                view->setTriggerLevel(0, 100);
                view->setTrigger(0, morlan::qt::scope::TriggerRisingEdge);
                for (int ch = 1; ch < 4; ++ch)
                    view->setTrigger(ch, morlan::qt::scope::TriggerFollowFirst);
            }
            view->redraw();
        }
        ViewTestAccess::plot(every).setIncremental(false);
        ViewTestAccess::plot(every).setRepaintInPlace(false);
        feed(2000);
        kept.redrawIfChanged();
        every.redrawIfChanged();
        floor = std::make_unique<Floor>(kept);
    }

    // Milliseconds of a motor's message A, as a board stamps them.
    void feed(int count)
    {
        for (int end = ms + count; ms < end; ++ms) {
            for (int k = 0; k < perMs; ++k) {
                const double setPoint = ((ms / 400) % 2 ? 1 : -1) * 300.0 * (1 + (ms / 800) % 2);
                speed += (setPoint - speed) / (30.0 * perMs);
                const double noise = random.generateDouble() - 0.5;
                const double y[4] = {setPoint, speed + 3 * noise, 0.01 * (setPoint - speed),
                    0.4 * (setPoint - speed) + speed / 6 + 2 * noise};
                for (View *view : {&kept, &every}) {
                    for (int ch = 0; ch < 4; ++ch)
                        view->addSample(ch, ms, y[ch]);
                }
            }
        }
    }

    // One tick: 10 ms of samples, then each drawing in an order that turns.
    void tick(int round)
    {
        feed(10);
        double ms[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int variant = (k + round) % 3;
            const double start = threadMilliseconds();
            if (variant == 0)
                kept.redrawIfChanged();
            else if (variant == 1)
                every.redrawIfChanged();
            else
                floor->draw();
            ms[variant] = threadMilliseconds() - start;
        }
        for (int v = 0; v < 3; ++v)
            times[v].push_back(ms[v]);
        overFloor.push_back(ms[0] / ms[2]);
        everyOverKept.push_back(ms[1] / ms[0]);
        const QImage a = ViewTestAccess::pixmap(kept).toImage();
        const QImage b = ViewTestAccess::pixmap(every).toImage();
        if (a != b) {
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x)
                    differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
            }
        }
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The ratio-2 run is this program again, in a process of its own.
    const bool atRatio2 = qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2");
    const char *atRatio = atRatio2 ? ", device pixel ratio 2" : "";
    int rounds = 60;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(5, std::atoi(argv[i + 1]));
    }

    // One case: the tool's decimated redraw, one drawLine per segment, and
    // the floor, on the same samples.
    struct Case
    {
        const char *name;
        Kind kind;
        int count;
        QSize size;
        std::unique_ptr<View> decimated;
        std::unique_ptr<View> everySegment;
        std::unique_ptr<Floor> floor;
        std::vector<double> ms[3];
        std::vector<double> overFloor; // per round
    };
    std::vector<Case> cases;
    for (const Kind kind : {Kind::Motor, Kind::Noise}) {
        for (const int count : {1000, 10000})
            cases.push_back({kind == Kind::Motor ? "motor" : "noise", kind, count, QSize(1600, 900),
                nullptr, nullptr, nullptr, {}, {}});
    }
    cases.push_back(
        {"motor", Kind::Motor, 1000, QSize(320, 242), nullptr, nullptr, nullptr, {}, {}});
    for (Case &c : cases) {
        c.decimated = std::make_unique<View>();
        c.everySegment = std::make_unique<View>();
        fill(*c.decimated, c.kind, c.count, c.size);
        fill(*c.everySegment, c.kind, c.count, c.size);
        ViewTestAccess::plot(*c.everySegment).setDecimation(false);
        // Every redraw steps every sample and fills the picture anew, as the
        // first of a curve does.
        ViewTestAccess::plot(*c.decimated).setIncremental(false);
        ViewTestAccess::plot(*c.decimated).setRepaintInPlace(false);
        c.decimated->redraw(); // warm up
        c.everySegment->redraw();
        c.floor = std::make_unique<Floor>(*c.decimated);
        c.floor->draw();
    }

    // The decimated picture must be the other one, pixel for pixel, and what
    // the widget shows one drawLine per segment at its ratio.
    qint64 differing = 0;
    qint64 differingShown = 0;
    for (const Case &c : cases) {
        differingShown += differingFromSegmentLines(*c.decimated);
        const QImage a = ViewTestAccess::pixmap(*c.decimated).toImage();
        const QImage b = ViewTestAccess::pixmap(*c.everySegment).toImage();
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x)
                differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }

    // Each round runs every drawing once, in an order that turns with the
    // round, so that no variant always runs first.
    const size_t turns = cases.size() * 3;
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < turns; ++k) {
            const size_t slot = (k + size_t(r)) % turns;
            Case &c = cases[slot / 3];
            const int variant = int(slot % 3);
            const double start = threadMilliseconds();
            if (variant == 0)
                c.decimated->redraw();
            else if (variant == 1)
                c.everySegment->redraw();
            else
                c.floor->draw();
            c.ms[variant].push_back(threadMilliseconds() - start);
        }
        for (Case &c : cases)
            c.overFloor.push_back(c.ms[0].back() / c.ms[2].back());
    }

    std::printf("Scope redraw, 4 channels, %d rounds%s (thread CPU milliseconds: median, "
                "10th to 90th percentile)\n",
        rounds, atRatio);
    std::printf("  %-10s %-6s %7s  %-13s %9s  %s\n", "size", "signal", "samples", "drawing",
        "median", "spread");
    const char *drawings[] = {"decimated", "every segment", "floor"};
    for (const Case &c : cases) {
        const QString size = QStringLiteral("%1 x %2").arg(c.size.width()).arg(c.size.height());
        for (int v = 0; v < 3; ++v) {
            const Spread s = spread(c.ms[v]);
            std::printf("  %-10s %-6s %7d  %-13s %9.3f  %.3f to %.3f\n", qPrintable(size), c.name,
                c.count, drawings[v], s.median, s.low, s.high);
        }
    }

    auto find = [&](const char *name, int count, int width) -> const Case & {
        for (const Case &c : cases) {
            if (std::strcmp(c.name, name) == 0 && c.count == count && c.size.width() == width)
                return c;
        }
        return cases.front();
    };
    // Ratios are medians of the ratios within a round, which ran close together.
    std::printf("Ratios (median over rounds)\n");
    for (const char *name : {"motor", "noise"}) {
        const Case &c = find(name, 10000, 1600);
        std::vector<double> speedup;
        for (size_t r = 0; r < c.ms[0].size(); ++r)
            speedup.push_back(c.ms[1][r] / c.ms[0][r]);
        std::printf(
            "  %s: every segment / decimated at 10,000: %.1f x\n", name, spread(speedup).median);
    }
    const struct
    {
        const char *name;
        int count;
        int width;
        double target;
    } targets[] = {{"motor", 1000, 1600, 1.5}, {"motor", 10000, 1600, 1.5},
        {"noise", 1000, 1600, 3.0}, {"noise", 10000, 1600, 3.0}, {"motor", 1000, 320, 1.5}};
    auto caseName = [](const auto &t) {
        return QStringLiteral("%1 %2%3")
            .arg(QLatin1String(t.name))
            .arg(t.count)
            .arg(t.width == 1600 ? QString() : QStringLiteral(", 320 x 242"));
    };
    for (const auto &t : targets) {
        const double ratio = spread(find(t.name, t.count, t.width).overFloor).median;
        std::printf("redraw / floor, %s%s: %.2f\n", qPrintable(caseName(t)), atRatio, ratio);
    }
    // The motor windows' ticks.
    const QSize motorWindow(495, 240);
    std::vector<std::unique_ptr<Ticks>> ticks;
    for (const bool sweep : {false, true}) {
        for (const int perMs : {1, 5}) {
            auto t = std::make_unique<Ticks>();
            t->mode = sweep ? "sweep" : "roll";
            t->sweep = sweep;
            t->perMs = perMs;
            t->setUp(motorWindow);
            ticks.push_back(std::move(t));
        }
    }
    for (int r = 0; r < rounds * 4; ++r) {
        for (size_t k = 0; k < ticks.size(); ++k)
            ticks[(k + size_t(r)) % ticks.size()]->tick(r);
    }
    std::printf("Ticks at the motor windows' size (%d x %d), 10 ms of samples stamped with the "
                "board's clock, then redrawIfChanged()%s (thread CPU milliseconds: median, 10th "
                "to 90th percentile)\n",
        motorWindow.width(), motorWindow.height(), atRatio);
    const char *tickDrawings[] = {"kept curves", "every sample", "floor"};
    for (const auto &t : ticks) {
        for (int v = 0; v < 3; ++v) {
            const Spread s = spread(t->times[v]);
            std::printf("  %-5s %d kHz  %-13s %9.3f  %.3f to %.3f\n", t->mode, t->perMs,
                tickDrawings[v], s.median, s.low, s.high);
        }
    }
    for (const auto &t : ticks) {
        std::printf("tick / floor, %s, %d kHz%s: %.2f\n", t->mode, t->perMs, atRatio,
            spread(t->overFloor).median);
        std::printf("tick, kept / every sample, %s, %d kHz%s: %.2f\n", t->mode, t->perMs, atRatio,
            1.0 / spread(t->everyOverKept).median);
        differing += t->differing;
    }

    differing += differingShown;
    std::printf("differing pixels%s: %lld\n", atRatio, static_cast<long long>(differing));
    std::printf("Targets%s\n", atRatio);
    for (const auto &t : targets) {
        const double ratio = spread(find(t.name, t.count, t.width).overFloor).median;
        std::printf("  redraw / floor, %s: %.2f (target <= %.1f: %s)\n", qPrintable(caseName(t)),
            ratio, t.target, ratio <= t.target ? "met" : "not met");
    }
    std::printf("  differing pixels: %lld (target 0: %s)\n", static_cast<long long>(differing),
        differing == 0 ? "met" : "not met");
    std::fflush(stdout);
    int status = differing == 0 ? 0 : 1;
    if (!atRatio2) {
        QProcess ratio2;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        ratio2.setProcessEnvironment(environment);
        ratio2.setProcessChannelMode(QProcess::ForwardedChannels);
        std::printf("\n");
        std::fflush(stdout);
        ratio2.start(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
        if (!ratio2.waitForFinished(-1) || ratio2.exitStatus() != QProcess::NormalExit
            || ratio2.exitCode() != 0)
            status = 1;
    }
    return status;
}
