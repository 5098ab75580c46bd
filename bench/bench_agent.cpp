// The agent per robot under a fleet's load: boards at 1 kHz on 4 motors, each
// with its agent in a network namespace of its own, one broker and one
// database (scripts/engines), N subscribers of every sample. Prints the
// samples each subscriber got against what the agents recorded, the gaps,
// the CPU of each agent, the broker and the database per board, and the
// latency to the subscribers. With --kill-every the boards are restarted that
// often (the soak): the agents' memory is printed along the way, and every
// part of every recording is read back alone.
//
//   bench_agent [--boards 4] [--subscribers 3] [--seconds 10] [--kill-every S]

#include "engines.h"
#include "fleetmessage.h"
#include "mqttclient.h"
#include "recordreader.h"
#include "robotnamespace.h"
#include "waitfor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// User and system time the process has used since it started, so callers subtract two readings.
// With 100 ticks a second, 250 user and 50 system ticks give 3.0 s. A process that is gone reads
// as 0.
double cpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    // The process name stands in brackets and may itself hold spaces or brackets, so splitting
    // starts after the last one. Index 0 is then field 3, the state, which puts field 14 at index
    // 11.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15, the 12th and 13th after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

qint64 rssKiB(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The line reads like "VmRSS:   1234 kB"; cutting the label and the padding leaves the
        // number as the first word.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// A file that cannot be opened gives 0, for which /proc has no entry, so cpuSeconds() then gives 0
// as well.
qint64 pidFrom(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// Takes its own copy, so sorting leaves the caller's order alone. The index is cut to a whole
// number: of 200 values, p 0.99 picks index 198. The bound on the last index keeps p 1.0 within
// the vector.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// What one subscriber has taken from one robot, counted per motor. The expected number starts at
// 0, so a first batch that begins later counts as a gap: the subscriber has to be listening before
// the agent starts.
struct Robot
{
    std::array<qint64, Board::motorCount> next {};
    std::array<qint64, Board::motorCount> samples {};
    int countGaps = 0;
};

// Kept behind a unique_ptr, because the message handler holds a plain pointer to it that must stay
// good while the vector of subscribers grows.
struct Subscriber
{
    std::unique_ptr<MqttClient> client;
    std::map<QString, Robot> robots;
    std::vector<double> publishToSubscriber; // ms
    // ms, the board's clock's offset included, per robot
    std::map<QString, std::vector<double>> boardToSubscriber;
};

} // namespace

// The order matters: engines first, then subscribers, then boards and agents, so that the
// subscribers hear each agent from its first sample. After the measured time the agents are
// stopped and their recordings compared with what the subscribers counted.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("boards"), QStringLiteral("Boards."), QStringLiteral("n"), QStringLiteral("4")},
        {QStringLiteral("subscribers"), QStringLiteral("Subscribers."), QStringLiteral("n"), QStringLiteral("3")},
        {QStringLiteral("seconds"), QStringLiteral("Measured time."), QStringLiteral("s"), QStringLiteral("10")},
        {QStringLiteral("kill-every"), QStringLiteral("Restart the boards this often."), QStringLiteral("s"),
            QStringLiteral("0")}});
    parser.process(app);
    const int boards = parser.value(QStringLiteral("boards")).toInt();
    const int subscriberCount = parser.value(QStringLiteral("subscribers")).toInt();
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const int killEvery = parser.value(QStringLiteral("kill-every")).toInt();

    Engines engines;
    QTemporaryDir dir;
    if (!engines.start() || !dir.isValid()) {
        std::fprintf(stderr, "bench_agent: the engines did not start\n");
        return 1;
    }
    const QStringList users {QStringLiteral("viewer"), QStringLiteral("operator"), QStringLiteral("operator2")};
    std::vector<std::unique_ptr<Subscriber>> subscribers;
    for (int i = 0; i < subscriberCount; ++i) {
        auto s = std::make_unique<Subscriber>();
        MqttClient::Settings settings;
        // The host field carries the path of the broker's socket here, and the port is 0.
        settings.port = 0;
        settings.host = engines.mqttSocket();
        // Users are handed out in turn, so a fourth subscriber logs in as the first user again.
        settings.username = users[i % users.size()];
        settings.password = engines.password(settings.username);
        s->client = std::make_unique<MqttClient>(settings);
        Subscriber *raw = s.get();
        QObject::connect(raw->client.get(), &MqttClient::messageReceived,
            [raw](const QString &topic, const QByteArray &payload) {
                // Taken before parsing, so that the parsing time does not count as latency.
                const double now = double(QDateTime::currentMSecsSinceEpoch());
                FleetMessage::Samples batch;
                // An empty batch has no last sample to take a time from further down.
                if (!FleetMessage::parseSamples(payload, &batch) || batch.samples.isEmpty())
                    return;
                // The topic's second part is the robot's label: "qx31/robot2/motor/0/samples"
                // gives "robot2". The entry is made at the first message.
                Robot &robot = raw->robots[topic.section(QLatin1Char('/'), 1, 1)];
                // After a batch that starts at 100 with 20 samples the next must start at 120. One
                // that starts at 140 counts a single gap, however many are missing, and the
                // expected number then follows the new batch. A repeated batch counts as a gap
                // too.
                if (batch.first != robot.next[batch.motor])
                    ++robot.countGaps;
                robot.next[batch.motor] = batch.first + batch.samples.size();
                robot.samples[batch.motor] += batch.samples.size();
                // The agent runs on this same machine, so both times come from one clock and the
                // difference is a true delay.
                raw->publishToSubscriber.push_back(now - double(batch.utcMs));
                // This mixes the PC's clock with the board's, so the value means nothing until the
                // robot's least value is subtracted at the end.
                raw->boardToSubscriber[topic.section(QLatin1Char('/'), 1, 1)].push_back(
                    now - double(batch.samples.constLast().time));
            });
        QString error;
        s->client->start(&error);
        if (!waitFor([&] { return raw->client->isConnected(); }, 10000)) {
            std::fprintf(stderr, "bench_agent: a subscriber did not connect\n");
            return 1;
        }
        // Each plus sign matches one topic level, here any robot and any motor. Delivery is at
        // most once (QoS 0), so a lost message is not sent again and shows up as a gap.
        s->client->subscribe(QStringLiteral("qx31/+/motor/+/samples"), 0);
        subscribers.push_back(std::move(s));
    }

    QFile secret(dir.filePath(QStringLiteral("agent.password")));
    secret.open(QIODevice::WriteOnly);
    secret.write(engines.password(QStringLiteral("agent")).toUtf8());
    // Closed before any agent starts, so that the whole password is on disk when the agents read
    // it.
    secret.close();
    std::vector<std::unique_ptr<RobotNamespace>> robots;
    const QStringList boardArguments {QStringLiteral("--rate"), QStringLiteral("1000")};
    for (int b = 0; b < boards; ++b) {
        const QString label = QStringLiteral("robot%1").arg(b + 1);
        const QString config = dir.filePath(label + QStringLiteral(".ini"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        // The recording directory is named after the label within the temporary directory; the
        // check at the end looks for the parts under that same path.
        file.write(QStringLiteral("[robot]\nlabel = %1\n[mqtt]\nsocket = %2\nusername = agent\n"
                                  "password_file = %3\n[database]\nenabled = true\nsocket = %4\n"
                                  "name = bench\n[recording]\ndirectory = %5\npart_mb = 8\n")
                       .arg(label, engines.mqttSocket(), secret.fileName(), engines.databaseSocket(),
                           dir.filePath(label))
                       .toUtf8());
        file.close();
        robots.push_back(std::make_unique<RobotNamespace>());
        if (!robots.back()->isValid()) {
            std::fprintf(stderr, "bench_agent: no network namespace\n");
            return 1;
        }
        robots.back()->startBoard(boardArguments);
        robots.back()->startAgent({QStringLiteral("--config"), config}, dir.filePath(label + QStringLiteral("-home")));
    }
    // Settle, then measure.
    QElapsedTimer settle;
    settle.start();
    // A condition that never holds turns waitFor into a pause during which messages are still
    // taken in.
    waitFor([] { return false; }, 2000);
    for (auto &s : subscribers) {
        // Only the latencies are dropped. The sample counts must keep the settling time, because
        // the recordings they are compared with hold it too.
        s->publishToSubscriber.clear();
        s->boardToSubscriber.clear();
    }
    const qint64 brokerPid = pidFrom(engines.path(QStringLiteral("mosquitto.pid")));
    const qint64 databasePid = pidFrom(engines.path(QStringLiteral("influxd.pid")));
    // CPU and memory readings are kept in the order of the robots, and the later readings are
    // matched to them by index.
    std::vector<double> agentCpu0;
    for (auto &r : robots)
        agentCpu0.push_back(cpuSeconds(r->agent().processId()));
    const double brokerCpu0 = cpuSeconds(brokerPid);
    const double databaseCpu0 = cpuSeconds(databasePid);
    std::vector<qint64> firstRss;
    for (auto &r : robots)
        firstRss.push_back(rssKiB(r->agent().processId()));
    QElapsedTimer clock;
    clock.start();
    int restarts = 0;
    qint64 nextKill = killEvery * 1000;
    qint64 nextRss = 30000;
    while (clock.elapsed() < qint64(seconds) * 1000) {
        // The loop's step: restarts and memory lines can come about 100 ms late, and the run can
        // end that much over its time.
        waitFor([] { return false; }, 100);
        if (killEvery > 0 && clock.elapsed() >= nextKill) {
            // Moved on by a fixed step, not from the present time, so that a late pass does not
            // push back the later restarts.
            nextKill += killEvery * 1000;
            for (auto &r : robots) {
                r->stopBoard();
                r->startBoard(boardArguments);
            }
            // Counts rounds, not boards: one round restarts every board once.
            ++restarts;
        }
        if (clock.elapsed() >= nextRss) {
            // Runs that end before 30 s print no memory line along the way.
            nextRss += 30000;
            std::printf("t=%3llds agent RSS KiB:", static_cast<long long>(clock.elapsed() / 1000));
            for (auto &r : robots)
                std::printf(" %lld", static_cast<long long>(rssKiB(r->agent().processId())));
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    // The true length of the run, used for the CPU shares in place of the time asked for.
    const double wall = double(clock.elapsed()) / 1000.0;
    double agentCpu = 0;
    std::vector<qint64> lastRss;
    // Read before the agents are stopped, since a process's /proc entry goes with it.
    for (size_t i = 0; i < robots.size(); ++i) {
        agentCpu += cpuSeconds(robots[i]->agent().processId()) - agentCpu0[i];
        lastRss.push_back(rssKiB(robots[i]->agent().processId()));
    }
    const double brokerCpu = cpuSeconds(brokerPid) - brokerCpu0;
    const double databaseCpu = cpuSeconds(databasePid) - databaseCpu0;
    for (auto &r : robots)
        r->stopAgent();
    // Gives the last batches on their way through the broker time to reach the subscribers before
    // the counts are compared.
    waitFor([] { return false; }, 500);

    std::printf("%d boards x 4 motors x 1 kHz, %d subscribers, %.1f s measured%s\n", boards,
        subscriberCount, wall,
        killEvery > 0 ? qPrintable(QStringLiteral(", boards restarted %1 times").arg(restarts)) : "");
    // The CPU seconds of all agents together, over the time and the number of boards: 2 s used by
    // 4 agents in 10 s is 5 % of a core each. The broker and the database are single processes
    // whose load is shared out in the same way.
    std::printf("CPU per board: agent %.2f %% of a core, broker %.2f %%, database %.2f %%\n",
        100.0 * agentCpu / wall / boards, 100.0 * brokerCpu / wall / boards,
        100.0 * databaseCpu / wall / boards);
    bool ok = true;
    qint64 parts = 0;
    // Summed over all boards, so the limit it is held against grows with each board read: 2
    // restarts of 4 motors allow 8 after the first board and 16 after the second. Without restarts
    // not one gap is allowed.
    qint64 recordingGaps = 0;
    for (int b = 0; b < boards; ++b) {
        const QString label = QStringLiteral("robot%1").arg(b + 1);
        std::array<qint64, Board::motorCount> recorded {};
        std::array<qint64, Board::motorCount> lastTime;
        // Marks a motor with no sample yet, so that its first one is not taken for a gap.
        lastTime.fill(-1);
        const QDir partsDir(dir.filePath(label));
        // Read in the order of their names, with the last times kept from one part to the next, so
        // that a sample missing between two parts is noticed as well. This needs names that sort
        // in the order of recording.
        for (const QString &name : partsDir.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name)) {
            QString error;
            const QList<RecordRow> rows = RecordReader::readAll(partsDir.filePath(name), &error);
            ++parts;
            // A part stands alone when it reads without an error and names its robot in a row of
            // its own. If only that row is missing, the message below shows an empty error.
            const bool alone = error.isEmpty()
                && std::any_of(rows.begin(), rows.end(), [](const RecordRow &row) {
                       return row.event == RecordRow::Event::Meta && row.name == QLatin1String("robot");
                   });
            if (!alone) {
                std::printf("%s: %s\n", qPrintable(name), qPrintable(error));
                ok = false;
            }
            for (const RecordRow &row : rows) {
                // The motor number indexes the arrays below, so rows beyond the last motor are
                // left out.
                if (row.event != RecordRow::Event::MessageA || row.motor >= Board::motorCount)
                    continue;
                ++recorded[row.motor];
                // At 1 kHz neighbouring samples are 1 ms apart. Any other step, forwards or back,
                // counts once, whatever its size.
                if (lastTime[row.motor] >= 0 && row.sample.time != lastTime[row.motor] + 1)
                    ++recordingGaps;
                lastTime[row.motor] = row.sample.time;
            }
        }
        // While the link stood no sample is missing: the board's time jumps
        // only where the board restarted.
        if (recordingGaps > qint64(restarts) * Board::motorCount * (b + 1)) {
            std::printf("%s: more gaps in the board's time than restarts\n", qPrintable(label));
            ok = false;
        }
        for (size_t i = 0; i < subscribers.size(); ++i) {
            // For a robot this subscriber never heard from, the lookup makes an empty entry, whose
            // zeros then differ from the recording and are reported.
            const Robot &robot = subscribers[i]->robots[label];
            for (int m = 0; m < Board::motorCount; ++m) {
                // Samples are compared per motor, but the gap count covers the whole robot, so one
                // gap makes a line for each of its motors.
                if (robot.samples[m] != recorded[m] || robot.countGaps != 0) {
                    std::printf("%s motor %d subscriber %zu: %lld taken, %lld recorded, %d gaps\n",
                        qPrintable(label), m, i, static_cast<long long>(robot.samples[m]),
                        static_cast<long long>(recorded[m]), robot.countGaps);
                    ok = false;
                }
            }
        }
        if (b == 0)
            std::printf("robot1: %lld samples recorded per motor, each subscriber got the same\n",
                static_cast<long long>(recorded[0]));
    }
    std::printf("recordings: %lld parts, each read back alone; gaps in the board's time: %lld (board "
                "restarts: %d per motor and board)\n",
        static_cast<long long>(parts), static_cast<long long>(recordingGaps), restarts);
    std::vector<double> publish, board;
    for (auto &s : subscribers) {
        publish.insert(publish.end(), s->publishToSubscriber.begin(), s->publishToSubscriber.end());
        // Each board's clock is its own, not the PC's: its latency is told
        // above the least seen of that board.
        for (auto &[robot, values] : s->boardToSubscriber) {
            if (values.empty())
                continue;
            // Values of 1005, 1008 and 1020 become 0, 3 and 15: the unknown offset between the
            // clocks drops out, and with it the least delay itself, so the figures show the spread
            // and not the full latency.
            const double least = *std::min_element(values.begin(), values.end());
            for (const double v : values)
                board.push_back(v - least);
        }
    }
    // A single least value per robot only fits one unbroken run of the board's clock, so runs with
    // restarts print no latency.
    if (killEvery == 0 && !board.empty()) {
        std::printf("latency agent -> subscriber: p50 %.1f ms, p99 %.1f ms; newest sample of a batch "
                    "-> subscriber, above the least seen: p50 %.1f ms, p99 %.1f ms\n",
            percentile(publish, 0.5), percentile(publish, 0.99), percentile(board, 0.5),
            percentile(board, 0.99));
    }
    std::printf("agent RSS KiB at the start and the end:");
    for (size_t i = 0; i < firstRss.size(); ++i)
        std::printf(" %lld -> %lld", static_cast<long long>(firstRss[i]), static_cast<long long>(lastRss[i]));
    std::printf("\n%s\n", ok ? "every sample reached every subscriber" : "FAULT: samples lost");
    // The exit code lets a script tell a run with a fault; the CPU, memory and latency figures
    // have no part in it.
    return ok ? 0 : 1;
}
