/*
 * Damages, cuts and retimes test video files. Packet-level changes go through copyStreams: a
 * per-packet callback counts only video packets, from 0 in demuxer order, and damages or drops the
 * chosen ones. Byte-level changes read the whole input into memory, alter it in place and write it
 * to a truncated output path; transport-stream changes walk 188-byte packets and touch the video
 * PID's packets, PCRs and PES times. Each function reports failure by returning false, with a
 * reason in `error` when one is given; garbleTransportPackets also underlies
 * shiftPesPresentationTime.
 */
#include "tests/support/video_damage.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/stream_copy.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace testvideo {

namespace {

// Always returns false, so callers can write `return fail(...)`; the reason is stored only when
// the caller passed somewhere to put it.
bool fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// The bytes of the video stream's packet `number`, as the demuxer gives them.
bool videoPacketBytes(const std::string& path, int number, std::vector<char>* bytes) {
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return false;
  bool found = false;
  AVPacket* p = av_packet_alloc();
  if (p && avformat_find_stream_info(fc, nullptr) >= 0) {
    const int video = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // n counts only packets of the best video stream, so number 0 is that stream's first packet;
    // with no video stream (a negative index) nothing matches and the result is false.
    for (int n = 0; !found && av_read_frame(fc, p) >= 0; av_packet_unref(p)) {
      if (p->stream_index != video || n++ != number) continue;
      bytes->assign(p->data, p->data + p->size);
      found = true;
    }
  }
  av_packet_free(&p);
  avformat_close_input(&fc);
  return found;
}

}  // namespace

// Rewrites the file at `path` in place, zeroing bytes from `from` to `to` as fractions of the
// packet's size; an empty packet is refused because it cannot be located by its content.
bool zeroVideoPacket(const std::string& path, int number, std::string* error, double from,
                     double to) {
  std::vector<char> packet;
  if (!videoPacketBytes(path, number, &packet) || packet.empty())
    return fail(error, "no video packet " + std::to_string(number));
  std::vector<char> file;
  {
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Containers that keep a packet in one fragment (Matroska, MP4, AVI) hold its
  // bytes as they are; they are found by their content.
  const auto at = std::search(file.begin(), file.end(), packet.begin(), packet.end());
  if (at == file.end()) return fail(error, "packet " + std::to_string(number) + " is not stored whole");
  const auto size = static_cast<double>(packet.size());
  // Fractions are clamped to 0..1 and truncated to byte offsets, e.g. size 300, from 0.25, to 0.5
  // gives bytes 75..149; when from is not below to nothing is zeroed but the file is still written
  // back.
  const auto first = static_cast<std::ptrdiff_t>(std::clamp(from, 0.0, 1.0) * size);
  const auto last = static_cast<std::ptrdiff_t>(std::clamp(to, 0.0, 1.0) * size);
  if (first < last) std::fill(at + first, at + last, '\0');
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  return out ? true : fail(error, "cannot write " + path);
}

// `numbers` are video packet counts from 0, as in videoPacketBytes; packets of other streams, and
// video packets not listed, pass through unchanged.
bool damageVideoPackets(const std::string& in, const std::string& out,
                        const std::vector<int>& numbers,
                        const std::function<void(AVPacket* packet)>& damage, std::string* error) {
  int n = 0;
  bool writable = true;
  const bool copied = copyStreams(
      in, out,
      [&](AVFormatContext* input, AVPacket* p) {
        if (input->streams[p->stream_index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return true;
        if (std::find(numbers.begin(), numbers.end(), n++) != numbers.end()) {
          // Gives the packet its own buffer before `damage` writes to it; the false returned here
          // also makes the whole call fail with "out of memory" once copying ends.
          if (av_packet_make_writable(p) < 0) return writable = false;
          damage(p);
        }
        return true;
      },
      error);
  return copied && (writable || fail(error, "out of memory"));
}

// Returning false leaves a packet out; duplicate entries in `numbers` drop the same packet only
// once.
bool dropVideoPackets(const std::string& in, const std::string& out,
                      const std::vector<int>& numbers, std::string* error) {
  int n = 0;
  return copyStreams(
      in, out,
      [&](AVFormatContext* input, AVPacket* p) {
        if (input->streams[p->stream_index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return true;
        return std::find(numbers.begin(), numbers.end(), n++) == numbers.end();
      },
      error);
}

// `garble` is called once per packet of the video PID, with that packet's count from 0, and may
// change its 188 bytes in place; nothing is written if the file is not whole packets or a sync
// byte is missing.
bool garbleTransportPackets(const std::string& in, const std::string& out,
                            const std::function<void(int number, std::uint8_t* packet)>& garble,
                            std::string* error) {
  // The video's PID, as the demuxer reads it from the program tables.
  int pid = -1;
  {
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, in.c_str(), nullptr, nullptr) < 0)
      return fail(error, "cannot open " + in);
    if (avformat_find_stream_info(fc, nullptr) >= 0) {
      const int video = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
      // The transport-stream demuxer gives each stream its PID as the stream id.
      if (video >= 0) pid = fc->streams[video]->id;
    }
    avformat_close_input(&fc);
  }
  if (pid < 0) return fail(error, "no video stream in " + in);
  std::ifstream src(in, std::ios::binary);
  if (!src) return fail(error, "cannot read " + in);
  std::vector<char> bytes((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
  constexpr std::size_t kPacket = 188;
  if (bytes.size() % kPacket != 0) return fail(error, in + " is not made of 188-byte packets");
  int number = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kPacket) {
    auto* packet = reinterpret_cast<std::uint8_t*>(bytes.data() + at);
    if (packet[0] != 0x47) return fail(error, "no sync byte at " + std::to_string(at));
    // The PID is byte 1's low five bits over byte 2, e.g. 0x41 0x00 gives 0x100; the start and
    // error flags above them are masked off.
    if (((packet[1] & 0x1f) << 8 | packet[2]) == pid) garble(number++, packet);
  }
  std::ofstream dst(out, std::ios::binary | std::ios::trunc);
  dst.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return dst ? true : fail(error, "cannot write " + out);
}

// Positions fall in the 184 bytes after the 4-byte header, so sync byte, PID and flags survive;
// positions may repeat. markError sets the transport error indicator.
void garbleTransportPacket(std::uint8_t* packet, std::mt19937& random, int bytes, bool markError) {
  for (int k = 0; k < bytes; ++k) packet[4 + random() % 184] = static_cast<std::uint8_t>(random());
  if (markError) packet[1] |= 0x80;
}

// For size 300 bytes 100..199 become zero; sizes under 3 zero nothing.
void zeroMiddleThird(AVPacket* packet) {
  std::fill(packet->data + packet->size / 3, packet->data + 2 * packet->size / 3, 0);
}

void zeroMiddleThirdUpToAPictureStart(AVPacket* packet) {
  zeroMiddleThird(packet);
  // With the zeros before them these bytes make 00 00 01 00, a picture start code, just after the
  // zeroed run; e.g. size 300 writes bytes 200 and 201, so the packet must be long enough for both
  // to fall inside.
  packet->data[2 * packet->size / 3] = 0x01;
  packet->data[2 * packet->size / 3 + 1] = 0x00;
}

// Copies the half-open range [from, to); from equal to to writes an empty file.
bool copyByteRange(const std::string& in, const std::string& out, std::uintmax_t from,
                   std::uintmax_t to, std::string* error) {
  std::ifstream src(in, std::ios::binary);
  if (!src) return fail(error, "cannot read " + in);
  std::vector<char> bytes((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
  if (from > to || to > bytes.size()) return fail(error, "no such bytes in " + in);
  std::ofstream dst(out, std::ios::binary | std::ios::trunc);
  dst.write(bytes.data() + from, static_cast<std::streamsize>(to - from));
  return dst ? true : fail(error, "cannot write " + out);
}

// Parts are appended in order; a part that cannot be opened stops the join with the earlier parts
// already in `out`.
bool joinFiles(const std::vector<std::string>& parts, const std::string& out, std::string* error) {
  std::ofstream dst(out, std::ios::binary | std::ios::trunc);
  for (const std::string& part : parts) {
    std::ifstream src(part, std::ios::binary);
    if (!src) return fail(error, "cannot read " + part);
    dst << src.rdbuf();
  }
  return dst ? true : fail(error, "cannot write " + out);
}

namespace {

bool readWhole(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool writeWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A 33-bit PES time in its five bytes, read and written back `ticks` later.
void shiftPesTime(std::uint8_t* b, std::int64_t ticks) {
  // The 33 bits sit as 3 bits in byte 0 (bits 3..1), then 15 bits over bytes 1-2 and 15 over bytes
  // 3-4, each group followed by a marker bit.
  std::int64_t t = (static_cast<std::int64_t>((b[0] >> 1) & 7) << 30) | (static_cast<std::int64_t>(b[1]) << 22) |
                   (static_cast<std::int64_t>(b[2] >> 1) << 15) | (static_cast<std::int64_t>(b[3]) << 7) | (b[4] >> 1);
  // Wraps modulo 2^33, e.g. 2^33 - 10 moved 20 ticks becomes 10; byte 0's top four prefix bits are
  // kept below and every marker is set to 1.
  t = (t + ticks) & ((std::int64_t{1} << 33) - 1);
  b[0] = static_cast<std::uint8_t>((b[0] & 0xf0) | ((t >> 29) & 0x0e) | 1);
  b[1] = static_cast<std::uint8_t>(t >> 22);
  b[2] = static_cast<std::uint8_t>(((t >> 14) & 0xfe) | 1);
  b[3] = static_cast<std::uint8_t>(t >> 7);
  b[4] = static_cast<std::uint8_t>(((t << 1) & 0xfe) | 1);
}

// The times in the PES header at the start of the transport packet `p`'s
// payload, if one starts there, moved `ticks` later: its presentation
// time, and its decode time where `decodeTime` is set. False where no PES
// header with a time starts in it.
bool shiftPesHeaderTimes(std::uint8_t* p, std::int64_t ticks, bool decodeTime) {
  const int control = (p[3] >> 4) & 3;
  // The payload follows the 4-byte header and, when an adaptation field is present, its length
  // byte plus that many bytes.
  const std::size_t payload = 4 + ((control & 2) ? 1 + static_cast<std::size_t>(p[4]) : 0);
  // Requires the payload unit start flag, a payload, and room for the PES header through the end
  // of its presentation time (14 bytes).
  if (!(p[1] & 0x40) || !(control & 1) || payload + 14 > 188) return false;
  const std::uint8_t* h = p + payload;
  // Needs the 00 00 01 prefix and a stream id of 0xbd or above.
  if (h[0] != 0 || h[1] != 0 || h[2] != 1 || h[3] < 0xbd) return false;
  // The PTS/DTS flags: 2 means a presentation time at header byte 9, 3 adds a decode time at byte
  // 14.
  const int flags = h[7] >> 6;
  if (flags & 2) shiftPesTime(p + payload + 9, ticks);
  if (decodeTime && flags == 3 && payload + 19 <= 188) shiftPesTime(p + payload + 14, ticks);
  return (flags & 2) != 0;
}

}  // namespace

// From packet index `fromPacket` on, every PID's PCR and PES times move `ticks` 90 kHz ticks later
// (10 s is 900000); packets without a sync byte are skipped and a trailing partial packet is left
// as it is.
bool shiftTransportTimes(const std::string& in, const std::string& out, std::uintmax_t fromPacket,
                         std::int64_t ticks, std::string* error) {
  std::vector<std::uint8_t> file;
  if (!readWhole(in, &file)) return fail(error, "cannot read " + in);
  for (std::size_t at = fromPacket * 188; at + 188 <= file.size(); at += 188) {
    std::uint8_t* p = file.data() + at;
    if (p[0] != 0x47) continue;
    if ((p[3] >> 4) & 2) {
      const int length = p[4];
      // Length 7 covers the flags byte and the six PCR bytes; 0x10 is the PCR flag.
      if (length >= 7 && (p[5] & 0x10)) {  // a PCR: its 33-bit base moves, its extension stays
        std::int64_t base = (static_cast<std::int64_t>(p[6]) << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) |
                            (p[10] >> 7);
        base = (base + ticks) & ((std::int64_t{1} << 33) - 1);
        p[6] = static_cast<std::uint8_t>(base >> 25);
        p[7] = static_cast<std::uint8_t>(base >> 17);
        p[8] = static_cast<std::uint8_t>(base >> 9);
        p[9] = static_cast<std::uint8_t>(base >> 1);
        // Only byte 10's top bit belongs to the base; its low seven bits, the reserved bits and
        // the extension, stay.
        p[10] = static_cast<std::uint8_t>(((base & 1) << 7) | (p[10] & 0x7f));
      }
    }
    shiftPesHeaderTimes(p, ticks, true);
  }
  return writeWhole(out, file) ? true : fail(error, "cannot write " + out);
}

// `pes` counts PES starts in the video PID from 0, only random-access ones when `keyframes`; just
// that one is shifted. If it has no presentation time or does not exist, `out` is still written
// unchanged and the call returns false.
bool shiftPesPresentationTime(const std::string& in, const std::string& out, int pes, bool keyframes,
                              std::int64_t ticks, bool decodeTimeToo, std::string* error) {
  int starts = 0;
  bool shifted = false;
  const bool copied = garbleTransportPackets(
      in, out,
      [&](int, std::uint8_t* p) {
        if (!(p[1] & 0x40)) return;  // no PES starts here
        // A keyframe's PES starts in a packet whose adaptation field has
        // the random access indicator set.
        const bool randomAccess = (p[3] & 0x20) && p[4] > 0 && (p[5] & 0x40);
        if (keyframes && !randomAccess) return;
        if (starts++ == pes) shifted = shiftPesHeaderTimes(p, ticks, decodeTimeToo);
      },
      error);
  if (!copied) return false;
  return shifted ? true : fail(error, "no such PES header with a time in " + in);
}

// Writes `count` random bytes at random positions in [offset, offset + length); positions may
// repeat, and an empty range is refused.
bool garbleFileBytes(const std::string& in, const std::string& out, std::uintmax_t offset,
                     std::uintmax_t length, int count, std::mt19937& random, std::string* error) {
  std::vector<std::uint8_t> file;
  if (!readWhole(in, &file)) return fail(error, "cannot read " + in);
  if (length == 0 || offset + length > file.size()) return fail(error, "no such bytes in " + in);
  for (int i = 0; i < count; ++i)
    file[static_cast<std::size_t>(offset + random() % length)] = static_cast<std::uint8_t>(random());
  return writeWhole(out, file) ? true : fail(error, "cannot write " + out);
}

// Each run removes `count` bytes starting at an offset into the input, so runs do not shift one
// another and overlaps are harmless; e.g. runs {0, 4096} with count 2048 turn an 8192-byte file
// into 4096 bytes.
bool dropFileBytes(const std::string& in, const std::string& out, const std::vector<std::uintmax_t>& runs,
                   std::uintmax_t count, std::string* error) {
  std::vector<std::uint8_t> file;
  if (!readWhole(in, &file)) return fail(error, "cannot read " + in);
  std::vector<bool> dropped(file.size(), false);
  for (const std::uintmax_t from : runs) {
    if (from + count > file.size()) return fail(error, "no such bytes in " + in);
    std::fill_n(dropped.begin() + static_cast<std::ptrdiff_t>(from), count, true);
  }
  std::vector<std::uint8_t> kept;
  for (std::size_t i = 0; i < file.size(); ++i)
    if (!dropped[i]) kept.push_back(file[i]);
  return writeWhole(out, kept) ? true : fail(error, "cannot write " + out);
}

bool rewritePictureCodingTypes(const std::string& in, const std::string& out,
                               const std::vector<std::pair<int, int>>& types, std::vector<int>* was,
                               std::string* error) {
  std::vector<std::uint8_t> file;
  if (!readWhole(in, &file)) return fail(error, "cannot read " + in);
  // Where each picture header's type lies: the byte after the start code
  // and the temporal reference's first 8 bits, in its bits 5..3.
  std::vector<std::size_t> typeBytes;
  // Every 00 00 01 00 in the file counts as a picture header, numbered from 0 in file order.
  for (std::size_t i = 0; i + 5 < file.size(); ++i)
    if (file[i] == 0 && file[i + 1] == 0 && file[i + 2] == 1 && file[i + 3] == 0x00) typeBytes.push_back(i + 5);
  was->clear();
  // Pairs apply in order, so a repeated number records the type an earlier pair wrote; on a bad
  // number nothing is written and `was` holds the types read so far.
  for (const auto& [number, type] : types) {
    if (number < 0 || static_cast<std::size_t>(number) >= typeBytes.size())
      return fail(error, "no picture header " + std::to_string(number) + " in " + in);
    std::uint8_t& b = file[typeBytes[static_cast<std::size_t>(number)]];
    was->push_back((b >> 3) & 7);
    // E.g. b = 0x5f holds type 3; rewriting to 1 gives (0x5f & 0xc7) | 0x08 = 0x4f, leaving the
    // temporal reference bits alone.
    b = static_cast<std::uint8_t>((b & ~0x38) | ((type & 7) << 3));
  }
  return writeWhole(out, file) ? true : fail(error, "cannot write " + out);
}

}  // namespace testvideo
