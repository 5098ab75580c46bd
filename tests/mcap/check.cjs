// Reads an MCAP recording of the tool with the reference reader (npm
// @mcap/core), once through its index and once as a stream, both with CRCs
// checked, and compares every message with the CSV recording of the same run:
// the same rows in the same order, every field the same number or text, and
// each log time the recording's start plus rec_ms.
//
//   node check.cjs FILE.mcap FILE.csv
// Prints one line of counts and exits 0, or names the first difference and
// exits 1.
"use strict";
const fs = require("fs");
const { McapIndexedReader, McapStreamReader } = require("@mcap/core");
const fzstd = require("fzstd");
const lz4 = require("lz4js");

const decompressHandlers = {
  zstd: (data, size) => fzstd.decompress(data, new Uint8Array(Number(size))),
  lz4: (data, size) => Uint8Array.from(lz4.decompress(data, Number(size))),
};

function fail(message) {
  console.error("check.cjs: " + message);
  process.exit(1);
}

// The CSV file's rows as arrays of field texts, quotes removed.
function csvRows(text) {
  const rows = [];
  for (const line of text.split("\n").slice(1)) {
    if (line === "") continue;
    const fields = [];
    let i = 0;
    for (;;) {
      let field = "";
      if (line[i] === '"') {
        for (i++; ; i++) {
          if (line[i] === '"' && line[i + 1] === '"') {
            field += '"';
            i++;
          } else if (line[i] === '"') {
            i++;
            break;
          } else field += line[i];
        }
      } else {
        while (i < line.length && line[i] !== ",") field += line[i++];
      }
      fields.push(field);
      if (i >= line.length) break;
      i++;
    }
    rows.push(fields);
  }
  return rows;
}

// A text field of the CSV file as the JSON string has it: \xNN and \\ undone.
function csvText(field) {
  return field.replace(/\\(\\|x([0-9a-fA-F]{2}))/g, (all, what, hex) =>
    hex ? String.fromCharCode(parseInt(hex, 16)) : "\\",
  );
}

const names = [
  "event", "rec_ms", "time_ms", "motor", "speed_setpoint_rpm", "actual_speed_rpm", "current_a",
  "control_value", "position_ticks", "name", "value", "kp", "ki", "kd", "text",
];

function same(csv, json) {
  if (typeof json === "string") return csv === json; // inf, nan and texts
  return csv !== "" && Number(csv) === json && Object.is(Number(csv), json);
}

// What the CSV row says, as the message on its topic would.
function expected(row) {
  const f = Object.fromEntries(names.map((n, i) => [n, row[i]]));
  const regs = { COMCTRL: "comctrl", MCTRL: "mctrl", MMONITOR: "mmonitor", PID: "pid", ACCEL: "accel" };
  switch (f.event) {
    case "A":
      return [`/motor${f.motor}/message_a`, f, ["time_ms", "speed_setpoint_rpm", "actual_speed_rpm", "current_a", "control_value", "position_ticks"]];
    case "state":
      return [f.name === "COMCTRL" ? "/board/comctrl" : `/motor${f.motor}/${regs[f.name]}`, f, ["value"]];
    case "command":
      return [`/command/${regs[f.name]}`, f,
        f.name === "PID" ? ["motor", "kp", "ki", "kd"] : f.motor !== "" ? ["motor", "value"] : ["value"]];
    case "firmware":
      return ["/board/firmware", f, []];
    case "meta":
      return ["/recording/meta", f, []];
  }
  fail("unknown event " + f.event);
}

async function main() {
  const [mcapPath, csvPath] = process.argv.slice(2);
  const bytes = fs.readFileSync(mcapPath);
  const rows = csvRows(fs.readFileSync(csvPath, "utf8"));

  const reader = await McapIndexedReader.Initialize({
    readable: {
      size: async () => BigInt(bytes.length),
      read: async (offset, size) => bytes.subarray(Number(offset), Number(offset + size)),
    },
    decompressHandlers,
  });
  const topics = new Map([...reader.channelsById].map(([id, c]) => [id, c.topic]));
  for (const [id, channel] of reader.channelsById) {
    const schema = reader.schemasById.get(channel.schemaId);
    if (!schema || schema.encoding !== "jsonschema" || channel.messageEncoding !== "json")
      fail(`channel ${channel.topic} has no JSON Schema`);
    JSON.parse(new TextDecoder().decode(schema.data));
  }
  let info;
  for await (const m of reader.readMetadata({ name: "qx31view" })) info = m.metadata;
  if (!info) fail("no qx31view metadata record");
  const startNs = BigInt(info.get("start_ns"));
  if (startNs !== BigInt(Date.parse(info.get("started"))) * 1000000n)
    fail("start_ns is not the started time");

  // In the file's order (the sequence numbers), as the stream reader also gives it.
  const indexed = [];
  for await (const m of reader.readMessages({ validateCrcs: true })) indexed.push(m);
  indexed.sort((a, b) => a.sequence - b.sequence);
  const stream = new McapStreamReader({ decompressHandlers, validateCrcs: true });
  stream.append(bytes);
  const streamed = [];
  for (let record; (record = stream.nextRecord()); ) {
    if (record.type === "Message") streamed.push(record);
  }
  if (!stream.done()) fail("the stream reader did not reach the end");
  if (streamed.length !== indexed.length) fail("the stream and the index have other counts");
  if (reader.statistics.messageCount !== BigInt(indexed.length)) fail("statistics count others");

  const decoder = new TextDecoder("utf-8", { fatal: true });
  let r = 0;
  let health = 0;
  let lastTime = 0n;
  const perMotor = [0, 0, 0, 0];
  for (let i = 0; i < streamed.length; i++) {
    const m = streamed[i];
    if (m.sequence !== indexed[i].sequence || m.logTime !== indexed[i].logTime)
      fail(`message ${i}: the stream and the index differ`);
    if (m.logTime < lastTime) fail(`message ${i}: the log time goes back`);
    lastTime = m.logTime;
    const topic = topics.get(m.channelId);
    const json = JSON.parse(decoder.decode(m.data));
    if (topic === "/link/health") {
      health++;
      continue;
    }
    if (r >= rows.length) fail(`message ${i} on ${topic}: the CSV file has no more rows`);
    const row = rows[r++];
    const [want, f, fields] = expected(row);
    const where = `message ${i}, CSV row ${r + 1}`;
    if (topic !== want) fail(`${where}: on ${topic}, the row says ${want}`);
    if (m.logTime !== startNs + BigInt(f.rec_ms) * 1000000n)
      fail(`${where}: log time ${m.logTime} is not the start plus rec_ms ${f.rec_ms}`);
    for (const name of fields) {
      if (!same(f[name], json[name])) fail(`${where}: ${name} is ${json[name]}, the CSV has ${f[name]}`);
    }
    if (f.event === "firmware" && json.text !== csvText(f.text)) fail(`${where}: firmware text`);
    if (f.event === "meta" && (json.name !== csvText(f.name) || json.text !== csvText(f.text)))
      fail(`${where}: meta ${f.name}`);
    if (f.event === "command" && !["tool", "reconnect", "unknown"].includes(json.source))
      fail(`${where}: source ${json.source}`);
    if (f.event === "A") perMotor[Number(f.motor)]++;
  }
  if (r !== rows.length) fail(`the CSV file has ${rows.length - r} rows more`);
  console.log(
    `${indexed.length} messages read with CRCs checked, ${r} equal to the CSV rows, ` +
      `${health} link health, message A per motor ${perMotor.join(" ")}, ` +
      `${reader.chunkIndexes.length} chunks`,
  );
}

main().catch((error) => fail(error.stack || String(error)));
