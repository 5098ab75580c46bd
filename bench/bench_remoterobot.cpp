// What a robot reached through its broker costs the window's thread: its
// agent's batches (10 samples of one motor each, as the agent sends them every
// 10 ms) decoded and told as sampleReceived, and a flood of malformed
// payloads, each costing a count. The batches are handed to the RemoteRobot
// as its broker client hands them over (the client's messageReceived), so the
// figure is the robot's own work on this thread's CPU clock, whatever the
// machine's load; the broker's and the network thread's are apart.
//
// Usage: bench_remoterobot [--seconds S]   (S of a 4-motor 1 kHz robot's
//   batches, default 60)
//
// Exits 0 whatever the figures, 1 on a fault (a sample not told, a malformed
// payload not counted).

#include "fleetmessage.h"
#include "mqttclient.h"
#include "remoterobot.h"
#include "threadclock.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 60;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--seconds"));
    if (at > 0 && at + 1 < args.size())
        seconds = std::max(1, args.at(at + 1).toInt());

    // Not started: nothing reaches a broker; the robot hears what the test
    // hands it as the client would.
    MqttClient client(MqttClient::Settings {});
    RemoteRobot robot(&client, QStringLiteral("robot17"), QStringLiteral("operator"),
        QStringLiteral("bench"));
    qint64 told = 0;
    double checksum = 0;
    QObject::connect(&robot, &RobotLink::sampleReceived, [&](int, const Board::MotorSample &s) {
        ++told;
        checksum += s.actualSpeed;
    });
    robot.start();
    emit client.messageReceived(QStringLiteral("qx31/robot17/online"),
        FleetMessage::object(QStringLiteral("robot17"), 1, {{QStringLiteral("online"), true}}));

    // Every batch of the run made first, so that only the robot's work is timed.
    const int batchesPerMotor = seconds * 100;
    QList<std::pair<QString, QByteArray>> messages;
    messages.reserve(batchesPerMotor * Board::motorCount);
    for (int b = 0; b < batchesPerMotor; ++b) {
        for (int motor = 0; motor < Board::motorCount; ++motor) {
            FleetMessage::Samples batch;
            batch.motor = motor;
            batch.first = qint64(b) * 10;
            batch.utcMs = 1000 + b * 10;
            for (int i = 0; i < 10; ++i) {
                Board::MotorSample s;
                s.time = std::uint32_t(b * 10 + i);
                s.speedSetPoint = 1500.0f;
                s.actualSpeed = 1500.0f + float((b * 10 + i) % 97) / 7.0f;
                s.current = 0.731f + float(i) / 1000.0f;
                s.controlValue = 412 + i;
                s.position = b * 10 + i;
                batch.samples.append(s);
            }
            messages.append({QStringLiteral("qx31/robot17/motor/%1/samples").arg(motor),
                FleetMessage::samples(QStringLiteral("robot17"), batch)});
        }
    }
    const double start = threadMilliseconds();
    for (const auto &[topic, payload] : std::as_const(messages))
        emit client.messageReceived(topic, payload);
    const double batchMs = threadMilliseconds() - start;
    const qint64 samples = qint64(batchesPerMotor) * 10 * Board::motorCount;

    // Malformed: as many as there were batches, each a cut-off batch.
    const QByteArray cut = messages.first().second.left(messages.first().second.size() / 2);
    const double floodStart = threadMilliseconds();
    for (int i = 0; i < messages.size(); ++i)
        emit client.messageReceived(QStringLiteral("qx31/robot17/motor/0/samples"), cut);
    const double floodMs = threadMilliseconds() - floodStart;

    const double usPerSample = batchMs * 1000 / double(samples);
    std::printf("remote robot, %d s of 4 motors at 1 kHz in batches of 10: %lld samples\n", seconds,
        static_cast<long long>(samples));
    std::printf("cpu per sample told, us: %.3f\n", usPerSample);
    std::printf("cpu percent of one core for a 4-motor 1 kHz robot: %.2f\n", usPerSample * 4000 / 1e4);
    std::printf("cpu per malformed batch, us: %.3f\n", floodMs * 1000 / double(messages.size()));
    std::printf("(checksum %.1f)\n", checksum);
    if (told != samples || robot.samplesMissed(0) != 0 || robot.malformed() != messages.size()) {
        std::fprintf(stderr, "fault: %lld of %lld samples told, %lld missed, %lld of %lld malformed counted\n",
            static_cast<long long>(told), static_cast<long long>(samples),
            static_cast<long long>(robot.samplesMissed(0)), static_cast<long long>(robot.malformed()),
            static_cast<long long>(messages.size()));
        return 1;
    }
    return 0;
}
