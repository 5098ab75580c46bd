// Redraw of the scope at 1600 x 900 with four channels, 1,000 and 10,000
// samples on screen each, decimated and with one line per segment. All
// variants run side by side in one process, round after round in turns, so
// that the machine's noise falls on all of them alike.
//
// Two kinds of signal: a motor's step responses as the motor windows plot them
// (set-point, actual speed, current, control value, with measurement noise),
// and the worst case, noise over the whole height on every channel. Then, for
// the running tool, a scope at the motor windows' default size (320 x 242) with
// one second of a 1 kHz motor on screen.
//
// Usage: bench_scope [--rounds N]   (default 60)

#include "spread.h"
#include "view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using morlan::qt::scope::View;

namespace {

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

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 60;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(5, std::atoi(argv[i + 1]));
    }

    struct Variant
    {
        const char *name;
        Kind kind;
        int count;
        QSize size;
        bool decimated;
        std::unique_ptr<View> view;
        std::vector<double> ms;
    };
    std::vector<Variant> variants;
    for (const Kind kind : {Kind::Motor, Kind::Noise}) {
        for (const int count : {1000, 10000}) {
            for (const bool decimated : {true, false})
                variants.push_back({kind == Kind::Motor ? "motor" : "noise", kind, count,
                    QSize(1600, 900), decimated, std::make_unique<View>(), {}});
        }
    }
    for (const bool decimated : {true, false})
        variants.push_back(
            {"motor", Kind::Motor, 1000, QSize(320, 242), decimated, std::make_unique<View>(), {}});
    for (Variant &v : variants) {
        fill(*v.view, v.kind, v.count, v.size);
        v.view->setCurveDecimation(v.decimated);
        v.view->redraw(); // warm up
    }

    // The decimated picture must be the other one, pixel for pixel.
    bool identical = true;
    for (size_t i = 0; i + 1 < variants.size(); i += 2)
        identical = identical
            && variants[i].view->grab().toImage() == variants[i + 1].view->grab().toImage();

    QElapsedTimer timer;
    for (int r = 0; r < rounds; ++r) {
        // A different order each round, so that no variant always runs first.
        for (size_t k = 0; k < variants.size(); ++k) {
            Variant &v = variants[(k + size_t(r)) % variants.size()];
            timer.start();
            v.view->redraw();
            v.ms.push_back(timer.nsecsElapsed() / 1e6);
        }
    }

    std::printf("Scope redraw, 4 channels, %d rounds (milliseconds: median, "
                "10th to 90th percentile)\n",
        rounds);
    std::printf("  %-10s %-6s %7s  %-13s %9s  %s\n", "size", "signal", "samples", "drawing",
        "median", "spread");
    for (const Variant &v : variants) {
        const Spread s = spread(v.ms);
        const QString size = QStringLiteral("%1 x %2").arg(v.size.width()).arg(v.size.height());
        std::printf("  %-10s %-6s %7d  %-13s %9.3f  %.3f to %.3f\n", qPrintable(size), v.name,
            v.count, v.decimated ? "decimated" : "every segment", s.median, s.low, s.high);
    }
    std::printf("  pictures identical: %s\n", identical ? "yes" : "NO");

    auto median = [&](const char *name, int count, bool decimated) {
        for (const Variant &v : variants) {
            if (std::strcmp(v.name, name) == 0 && v.count == count && v.decimated == decimated
                && v.size.width() == 1600)
                return spread(v.ms).median;
        }
        return 0.0;
    };
    for (const char *name : {"motor", "noise"}) {
        const double speedup = median(name, 10000, false) / median(name, 10000, true);
        const double growth = median(name, 10000, true) / median(name, 1000, true);
        std::printf("  %s: every segment / decimated at 10,000: %.1f x (target >= 10: %s)\n", name,
            speedup, speedup >= 10 ? "met" : "not met");
        std::printf("  %s: decimated 10,000 / decimated 1,000:  %.2f x (target <= 1.5: %s)\n", name,
            growth, growth <= 1.5 ? "met" : "not met");
    }
    return identical ? 0 : 1;
}
