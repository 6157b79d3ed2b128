#include "tests/support/video_corpus.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>

extern "C" {
#include <libavformat/avformat.h>
}

#include "tests/support/stream_copy.h"
#include "tests/support/test_video.h"
#include "tests/support/video_damage.h"

namespace testvideo {

namespace {

struct Family {
  const char* codec;
  std::vector<const char*> containers;
  int maxBFrames;
  bool openGop;              // whether its groups may be open
  const char* params = "";  // settings that keep the encoder quick
};

const Family kFamilies[] = {
    {"libx264", {"mp4", "mkv", "ts"}, 3, true},
    {"libx265", {"mp4", "mkv", "ts"}, 3, false},
    {"mpeg2video", {"ts", "mkv", "mp4"}, 2, true},
    {"mpeg4", {"avi", "mp4", "mkv"}, 1, false},
    {"libvpx", {"webm", "mkv"}, 0, false},
    {"libvpx-vp9", {"webm", "mkv", "mp4"}, 0, false},
    {"libaom-av1", {"mkv", "mp4", "webm"}, 0, false, "cpu-used=8"},
    {"libsvtav1", {"mkv", "mp4"}, 0, false, "preset=12"},
};

const int kSizes[][2] = {{96, 64}, {160, 96}, {320, 192}, {352, 288}, {640, 360}};
const int kGops[] = {8, 12, 15, 24, 30, 50};

// How many of kSizes, smallest first, are at most `maxWidth` wide; the
// smallest counts however narrow `maxWidth` is.
int sizesWithin(int maxWidth) {
  int sizes = 0;
  while (sizes < 5 && kSizes[sizes][0] <= maxWidth) ++sizes;
  return std::max(sizes, 1);
}

const char* shapeName(TimeShape s) {
  switch (s) {
    case TimeShape::Plain: return "";
    case TimeShape::Stall: return "_stall";
    case TimeShape::Splice: return "_splice";
    case TimeShape::Joined: return "_joined";
    case TimeShape::Lone: return "_lone";
  }
  return "";
}

const char* damageName(Damage d) {
  switch (d) {
    case Damage::None: return "";
    case Damage::LostPackets: return "_lost";
    case Damage::FlippedBits: return "_flipped";
    case Damage::ZeroedRange: return "_zeroed";
    case Damage::DamagedHeader: return "_header";
    case Damage::TsDropped: return "_tsdropped";
    case Damage::TsGarbled: return "_tsgarbled";
    case Damage::TsMarked: return "_tsmarked";
    case Damage::GarbledTime: return "_time";
    case Damage::Cut: return "_cut";
    case Damage::PackGarbled: return "_pack";
    case Damage::PacksLost: return "_packslost";
    case Damage::LostPacket: return "_lostpacket";
    case Damage::TimeJump: return "_jump";
    case Damage::EdgeTime: return "_edgetime";
  }
  return "";
}

const Family& familyOf(const std::string& codec) {
  for (const Family& f : kFamilies)
    if (codec == f.codec) return f;
  return kFamilies[0];
}

VideoSpec specOf(const CorpusVideo& v, const std::string& container, int frames) {
  VideoSpec s;
  s.codec = v.codec;
  s.container = container == "vob" ? "mpg" : container;
  s.width = v.width;
  s.height = v.height;
  s.frames = frames;
  s.gop = v.gop;
  s.bFrames = v.bFrames;
  s.closedGop = v.closedGop;
  s.encoderParams = familyOf(v.codec).params;
  s.scene = v.scene;
  s.bitRate = v.bitRate;
  s.rotation = v.rotation;
  s.colourMatrix = v.colourMatrix;
  s.colourRange = v.colourRange;
  return s;
}

// The kinds of damage a plain video in `container` may meet.
std::vector<Damage> damageKinds(const std::string& container) {
  std::vector<Damage> kinds = {Damage::LostPackets, Damage::FlippedBits, Damage::ZeroedRange,
                               Damage::DamagedHeader, Damage::GarbledTime, Damage::Cut};
  if (container == "ts") kinds.insert(kinds.end(), {Damage::TsDropped, Damage::TsGarbled, Damage::TsMarked});
  return kinds;
}

const char* recordingName(Recording r) {
  switch (r) {
    case Recording::Whole: return "";
    case Recording::TsCutAtPacket: return "_tscut";
    case Recording::PsCutAtPack: return "_pscut";
    case Recording::CutAnywhere: return "_bytecut";
    case Recording::CopiedAnyPacket: return "_copied";
    case Recording::CopiedKeyframeAfter: return "_copiedkey";
    case Recording::CopiedKeyframeBeforeAtZero: return "_copiedzero";
  }
  return "";
}

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Makes the recording `v` names of the whole video `whole` into `out`.
bool record(const CorpusVideo& v, const std::string& whole, const std::string& out, std::string* error) {
  const double from = v.recordedFrom / 100.0;
  switch (v.recording) {
    case Recording::Whole: return copyByteRange(whole, out, 0, std::filesystem::file_size(whole), error);
    case Recording::TsCutAtPacket: return cutRecordingAt(whole, out, from, kTransportPacketBytes, error);
    case Recording::PsCutAtPack:
      return cutRecordingAt(whole, out, from,
                            v.container == "vcd" || v.container == "svcd" ? kVcdSectorBytes : kDvdPackBytes, error);
    case Recording::CutAnywhere: return cutRecordingAt(whole, out, from, 1, error);
    case Recording::CopiedAnyPacket: return copyFromStartTime(whole, out, from, CopyStart::AnyPacketAfter, error);
    case Recording::CopiedKeyframeAfter: return copyFromStartTime(whole, out, from, CopyStart::KeyframeAfter, error);
    case Recording::CopiedKeyframeBeforeAtZero:
      return copyFromStartTime(whole, out, from, CopyStart::KeyframeBeforeAtZero, error);
  }
  return fail(error, "unknown recording");
}

// The length of one frame in the time base of the stream a packet belongs to.
std::int64_t frameDuration(AVFormatContext* input, const AVPacket* packet) {
  const AVStream* st = input->streams[packet->stream_index];
  const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  return std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), st->time_base));
}

// Packets of the video drawn from `random`: `count` distinct ones in [1, packets).
std::vector<int> somePackets(std::mt19937& random, int packets, int count) {
  std::vector<int> all;
  for (int i = 1; i < packets; ++i) all.push_back(i);
  std::shuffle(all.begin(), all.end(), random);
  all.resize(std::min<std::size_t>(all.size(), static_cast<std::size_t>(count)));
  return all;
}

// Damage that reordered groups, program streams and AVI meet.
bool applyOrderDamage(const CorpusVideo& v, const std::string& in, const std::string& out,
                      std::mt19937& random, std::string* error) {
  switch (v.damage) {
    case Damage::PackGarbled: {
      // A pack in the middle four fifths of the file, its bytes after the
      // pack header (14 bytes) garbled.
      const std::uintmax_t packs = std::filesystem::file_size(in) / 2048;
      if (packs < 5) return fail(error, "too few packs");
      const std::uintmax_t pack = packs / 10 + random() % (packs * 8 / 10);
      return garbleFileBytes(in, out, pack * 2048 + 14, 2048 - 14, 12, random, error);
    }
    case Damage::PacksLost: {
      // Three runs in the middle four fifths of the file, each of one to
      // five packs from a pack's start.
      const std::uintmax_t packs = std::filesystem::file_size(in) / kDvdPackBytes;
      if (packs < 20) return fail(error, "too few packs");
      std::vector<std::uintmax_t> runs;
      for (int i = 0; i < 3; ++i) {
        const std::uintmax_t first = packs / 10 + random() % (packs * 8 / 10);
        const std::uintmax_t length = 1 + random() % 5;
        for (std::uintmax_t p = first; p < first + length && p < packs; ++p) runs.push_back(p * kDvdPackBytes);
      }
      std::sort(runs.begin(), runs.end());
      runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
      return dropFileBytes(in, out, runs, kDvdPackBytes, error);
    }
    case Damage::LostPacket:
      return dropVideoPackets(in, out, {static_cast<int>(v.seed)}, error);
    case Damage::TimeJump:
      // 10 s in the 90 kHz clock of times, 27 MHz of the PCR.
      return shiftTransportTimes(in, out, std::filesystem::file_size(in) / 188 / 2, 900000, error);
    case Damage::EdgeTime: {
      int packets = 0;
      if (!copyStreams(in, out,
                       [&](AVFormatContext* input, AVPacket* p) {
                         packets += input->streams[p->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
                         return true;
                       },
                       error))
        return false;
      const int within = static_cast<int>(random() % 8);
      const int target = v.seed % 2 == 0 ? within : std::max(0, packets - 1 - within);
      int n = 0;
      return copyStreams(
          in, out,
          [&](AVFormatContext* input, AVPacket* p) {
            if (input->streams[p->stream_index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return true;
            if (n++ == target && p->pts != AV_NOPTS_VALUE) p->pts += 168 * frameDuration(input, p);
            return true;
          },
          error);
    }
    default:
      return fail(error, "not a damage of reordered groups");
  }
}

bool applyDamage(const CorpusVideo& v, const std::string& in, const std::string& out,
                 std::string* error) {
  std::mt19937 random(v.seed);
  const auto flipBits = [&random](int bits, int within) {
    return [&random, bits, within](AVPacket* p) {
      if (p->size <= 0) return;
      const int span = within > 0 ? std::min(within, p->size) : p->size;
      for (int k = 0; k < bits; ++k) p->data[random() % span] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    };
  };
  switch (v.damage) {
    case Damage::None:
      return copyByteRange(in, out, 0, std::filesystem::file_size(in), error);
    case Damage::LostPackets:
      return dropVideoPackets(in, out, somePackets(random, v.frames, 3), error);
    case Damage::FlippedBits:
      return damageVideoPackets(in, out, somePackets(random, v.frames, 8), flipBits(4, 0), error);
    case Damage::ZeroedRange:
      return damageVideoPackets(in, out, somePackets(random, v.frames, 4), zeroMiddleThird, error);
    case Damage::DamagedHeader:
      return damageVideoPackets(in, out, somePackets(random, v.frames, 2), flipBits(6, 16), error);
    case Damage::TsDropped:
    case Damage::TsGarbled:
    case Damage::TsMarked: {
      const double share = v.damage == Damage::TsDropped ? 0.003 : 0.002;
      std::uniform_real_distribution<double> chance(0.0, 1.0);
      return garbleTransportPackets(
          in, out,
          [&](int, std::uint8_t* packet) {
            if (chance(random) >= share) return;
            if (v.damage == Damage::TsDropped) {
              packet[1] = static_cast<std::uint8_t>((packet[1] & 0xe0) | 0x1f);  // the null PID
              packet[2] = 0xff;
            } else {
              garbleTransportPacket(packet, random, 16, v.damage == Damage::TsMarked);
            }
          },
          error);
    }
    case Damage::GarbledTime: {
      const int target = static_cast<int>(random() % static_cast<unsigned>(v.frames / 2)) + v.frames / 4;
      int n = 0;
      return copyStreams(
          in, out,
          [&](AVFormatContext* input, AVPacket* p) {
            if (input->streams[p->stream_index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return true;
            if (n++ == target && p->pts != AV_NOPTS_VALUE) p->pts += 168 * frameDuration(input, p);
            return true;
          },
          error);
    }
    case Damage::Cut: {
      const std::uintmax_t size = std::filesystem::file_size(in);
      if (v.container == "ts") {
        const std::uintmax_t from = (size / 3 + random() % (size / 3)) / 188 * 188;
        return copyByteRange(in, out, from, size, error);
      }
      return copyByteRange(in, out, 0, size * (60 + random() % 30) / 100, error);
    }
    case Damage::PackGarbled:
    case Damage::PacksLost:
    case Damage::LostPacket:
    case Damage::TimeJump:
    case Damage::EdgeTime:
      return applyOrderDamage(v, in, out, random, error);
  }
  return fail(error, "unknown damage");
}

// Whether `d` falls on packets a stream copy reads (else on the file's bytes).
bool damagesPackets(Damage d) {
  return d == Damage::LostPackets || d == Damage::FlippedBits || d == Damage::ZeroedRange ||
         d == Damage::DamagedHeader || d == Damage::GarbledTime;
}

}  // namespace

std::string CorpusVideo::name() const {
  std::string s = container + "_" + codec + "_" + std::to_string(width) + "x" +
                  std::to_string(height) + "_n" + std::to_string(frames) + "_g" +
                  std::to_string(gop) + "_b" + std::to_string(bFrames);
  if (!closedGop) s += "_open";
  if (packedB) s += "_packed";
  s += shapeName(shape);
  if (shape != TimeShape::Plain)
    s += "_at" + std::to_string(shapeAt) + "_by" + std::to_string(shapeShift);
  if (bitRate > 0) s += "_" + std::to_string(bitRate / 1000) + "k";
  if (scene == Scene::Panning) s += "_panning";
  if (scene == Scene::NoisyNumbered) s += "_noisy";
  s += recordingName(recording);
  if (recording != Recording::Whole) s += std::to_string(recordedFrom);
  if (rotation != 0) s += "_rotated" + std::to_string(rotation);
  if (!colourMatrix.empty()) s += "_" + colourMatrix;
  if (!colourRange.empty()) s += "_" + colourRange;
  s += damageName(damage);
  if (damage != Damage::None) s += "_seed" + std::to_string(seed);
  return s;
}

namespace {

// `count` videos damaged in the ways program streams, AVI, time jumps and
// times at the ends meet, drawn from their own generator.
void appendOrderDamaged(std::uint32_t seed, int count, int maxWidth, std::vector<CorpusVideo>* videos) {
  std::mt19937 random(seed ^ 0x5eed0a1du);
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int sizes = sizesWithin(maxWidth);
  for (int i = 0; i < count; ++i) {
    CorpusVideo v;
    const int size = pick(sizes);
    v.width = kSizes[size][0];
    v.height = kSizes[size][1];
    v.frames = 40 + pick(161);
    v.gop = kGops[pick(6)];
    switch (i % 4) {
      case 0:  // MPEG-2 in a program stream, one pack garbled
        v.codec = "mpeg2video";
        v.container = "vob";
        v.bFrames = 2;
        v.damage = Damage::PackGarbled;
        v.seed = random();
        break;
      case 1:  // MPEG-4 with one B-frame in AVI, a P-frame lost (packets 1, 3, 5 ... of the first group)
        v.codec = "mpeg4";
        v.container = "avi";
        v.bFrames = 1;
        v.gop = 50;
        v.damage = Damage::LostPacket;
        v.seed = 1 + 2 * static_cast<std::uint32_t>(pick(std::min(v.gop, v.frames) / 2 - 1));
        break;
      case 2: {  // a transport stream whose times jump, a reordered group split by it
        const char* codecs[] = {"libx264", "libx265", "mpeg2video"};
        v.codec = codecs[pick(3)];
        v.container = "ts";
        v.bFrames = v.codec == std::string("mpeg2video") ? 2 : 3;
        v.damage = Damage::TimeJump;
        v.seed = random();
        break;
      }
      default: {  // a time garbled at either end
        const char* codecs[] = {"libx264", "mpeg2video", "libx265"};
        v.codec = codecs[pick(3)];
        v.container = "ts";
        v.bFrames = pick(3);
        v.damage = Damage::EdgeTime;
        v.seed = random();
        break;
      }
    }
    VideoSpec probe;
    probe.codec = v.codec;
    probe.container = v.container == "vob" ? "mpg" : v.container;
    if (canWrite(probe)) videos->push_back(v);
  }
}

}  // namespace

std::vector<CorpusVideo> drawEverydayVideos(std::uint32_t seed, int count, bool damaged, int maxWidth) {
  std::mt19937 random(seed ^ 0xe7e7da75u);
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto oneOf = [&pick](std::initializer_list<const char*> names) {
    return std::string(names.begin()[pick(static_cast<int>(names.size()))]);
  };
  const int sizes = sizesWithin(maxWidth);
  std::vector<CorpusVideo> videos;
  const int kinds = damaged ? 8 : 7;
  for (int i = 0; i < count; ++i) {
    CorpusVideo v;
    const int size = pick(sizes);
    v.width = kSizes[size][0];
    v.height = kSizes[size][1];
    v.frames = 40 + pick(81);
    v.gop = kGops[pick(6)];
    const int kind = i % kinds;
    switch (kind) {
      case 0: {  // a DVD, VCD or SVCD program stream, or H.264 in one
        const std::string container = oneOf({"vob", "vcd", "svcd", "vob"});
        v.container = container;
        v.codec = container == "vcd" ? "mpeg1video" : pick(3) == 0 ? "libx264" : "mpeg2video";
        v.gop = v.codec == "libx264" ? kGops[pick(6)] : 15;
        v.bFrames = v.codec == "libx264" ? pick(4) : 2;
        v.closedGop = pick(2) == 0;
        // From a fifth of a megabit a second to one and a half: the lower,
        // the more pictures start in a PES after another and have no time.
        v.bitRate = 200000 + 100000 * pick(14);
        v.scene = pick(2) == 0 ? Scene::Panning : Scene::NoisyNumbered;
        // A DVD title's VOB files after the first, and recordings, begin
        // at a pack in the middle of a group.
        if (pick(3) == 0) {
          v.frames += 20;
          v.recording = Recording::PsCutAtPack;
          v.recordedFrom = 10 + pick(51);
        }
        break;
      }
      case 1:  // a broadcast recording begun at a transport packet
        v.codec = oneOf({"libx264", "mpeg2video", "libx265"});
        v.container = "ts";
        v.bFrames = pick(familyOf(v.codec).maxBFrames + 1);
        v.closedGop = !(familyOf(v.codec).openGop && v.bFrames > 0 && pick(2) == 0);
        v.frames += 20;
        v.recording = Recording::TsCutAtPacket;
        v.recordedFrom = 10 + pick(51);
        break;
      case 2: {  // a stream-copied cut
        v.codec = oneOf({"libx264", "libx265", "mpeg2video"});
        v.container = oneOf({"mkv", "mp4", "ts"});
        v.bFrames = pick(familyOf(v.codec).maxBFrames + 1);
        v.frames += 20;
        const int how = pick(3);
        v.recording = how == 0 ? Recording::CopiedAnyPacket
                      : how == 1 || v.container != "mkv" ? Recording::CopiedKeyframeAfter
                                                         : Recording::CopiedKeyframeBeforeAtZero;
        if (v.recording != Recording::CopiedAnyPacket) {
          // Open groups: the B-frames after the first keyframe refer to the
          // group the cut left out.
          v.closedGop = false;
          v.bFrames = std::max(v.bFrames, 1);
        }
        // From 0.4 s to about half the video (25 frames a second).
        v.recordedFrom = 40 + pick(v.frames * 2 - 40);
        break;
      }
      case 3: {  // a frame alone between two pauses
        v.codec = oneOf({"libx264", "mpeg2video", "libx265", "mpeg4", "libvpx-vp9"});
        v.container = v.codec == "libvpx-vp9" ? oneOf({"webm", "mkv"}) : oneOf({"mp4", "mkv"});
        v.bFrames = pick(familyOf(v.codec).maxBFrames + 1);
        v.frames += 60;
        v.shape = TimeShape::Lone;
        v.shapeAt = v.frames / 4 + pick(v.frames / 2);
        v.shapeShift = 20 + pick(41);
        break;
      }
      case 4:  // a raw stream, as dashcams and drones write them, or MPEG-2 demuxed from a DVD
        v.codec = oneOf({"libx264", "libx265", "mpeg2video"});
        v.container = v.codec == "libx264" ? "h264" : v.codec == "libx265" ? "hevc" : "m2v";
        v.bFrames = std::min(pick(4), familyOf(v.codec).maxBFrames);
        v.closedGop = pick(2) == 0;
        // Recorded from a camera's stream, or demuxed from a DVD title's
        // VOB file after the first, it begins wherever the cut fell.
        if (pick(2) == 0) {
          v.frames += 20;
          v.recording = Recording::CutAnywhere;
          v.recordedFrom = 10 + pick(51);
        }
        break;
      case 5:  // colours as tagged
        v.codec = oneOf({"libx264", "libx265", "libvpx-vp9", "mpeg2video"});
        v.container = v.codec == "libvpx-vp9" ? oneOf({"webm", "mkv"}) : oneOf({"mp4", "mkv", "ts"});
        v.bFrames = pick(familyOf(v.codec).maxBFrames + 1);
        v.colourMatrix = oneOf({"bt709", "bt709", "smpte170m", "bt2020nc"});
        // MPEG-2 has no full range to tag.
        v.colourRange = v.codec == "mpeg2video" ? "tv" : oneOf({"tv", "pc"});
        break;
      case 6:  // a phone video, turned by its display matrix
        v.codec = oneOf({"libx264", "libx265", "mpeg4", "libvpx-vp9"});
        v.container = oneOf({"mp4", "mp4", "mov"});
        if (v.codec == "libvpx-vp9") v.container = "mp4";
        v.bFrames = pick(familyOf(v.codec).maxBFrames + 1);
        // Counter-clockwise, as the matrix is read: a quarter turn either
        // way, or a half.
        v.rotation = (1 - pick(3)) * 90;
        if (v.rotation == 0) v.rotation = 180;
        break;
      default:  // two recordings joined, then damaged
        v.codec = oneOf({"libx264", "mpeg2video", "libx265"});
        v.container = "ts";
        v.bFrames = pick(familyOf(v.codec).maxBFrames + 1);
        v.shape = TimeShape::Joined;
        v.shapeAt = v.frames / 2;
        break;
    }
    const bool damageable = kind == 1 || kind == 2 || kind == 5 || kind == 6;
    if (kind == 7 || (damaged && damageable && pick(2) == 0)) {
      const std::vector<Damage> kinds = damageKinds(v.container);
      v.damage = kinds[pick(static_cast<int>(kinds.size()))];
      v.seed = random();
    }
    VideoSpec probe;
    probe.codec = v.codec;
    probe.container = v.container;
    if (canWrite(probe)) videos.push_back(v);
  }
  return videos;
}

std::vector<CorpusVideo> drawCorpus(std::uint32_t seed, int count, bool damaged, int maxWidth) {
  std::mt19937 random(seed);
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<const Family*> families;
  for (const Family& f : kFamilies) {
    VideoSpec probe;
    probe.codec = f.codec;
    probe.container = f.containers[0];
    if (canWrite(probe)) families.push_back(&f);
  }
  std::vector<CorpusVideo> videos;
  if (families.empty()) return videos;
  const int sizes = sizesWithin(maxWidth);
  for (int i = 0; i < count; ++i) {
    // Every codec in turn, so that a small draw has each.
    const Family& f = *families[static_cast<std::size_t>(i) % families.size()];
    CorpusVideo v;
    v.codec = f.codec;
    v.container = f.containers[pick(static_cast<int>(f.containers.size()))];
    const int size = pick(sizes);
    v.width = kSizes[size][0];
    v.height = kSizes[size][1];
    v.frames = 24 + pick(77);
    v.gop = kGops[pick(6)];
    v.bFrames = pick(f.maxBFrames + 1);
    v.closedGop = !(f.openGop && v.bFrames > 0 && pick(2) == 0);
    v.packedB = v.container == "avi" && v.bFrames == 1 && pick(2) == 0;
    const bool tsWritable = std::find(f.containers.begin(), f.containers.end(),
                                      std::string("ts")) != f.containers.end();
    const int shape = pick(20);
    if (shape >= 11 && !v.packedB && v.frames >= 30) {
      v.shape = shape >= 17 && tsWritable ? TimeShape::Joined
                : shape >= 14 && tsWritable ? TimeShape::Splice
                                            : TimeShape::Stall;
      if (v.shape != TimeShape::Stall) v.container = "ts";
      else if (v.container == "ts" || v.container == "avi") v.container = f.containers[0] == std::string("ts") ? "mkv" : f.containers[0];
      v.shapeAt = v.shape == TimeShape::Joined ? v.frames / 2 : 1 + pick(v.frames - 2);
      v.shapeShift = v.shape == TimeShape::Stall    ? 40 + pick(21)
                     : v.shape == TimeShape::Splice ? 31 + pick(30)
                                                    : 0;
    }
    if (damaged && v.shape == TimeShape::Plain && pick(3) != 0) {
      const std::vector<Damage> kinds = damageKinds(v.container);
      v.damage = kinds[pick(static_cast<int>(kinds.size()))];
      v.seed = random();
    }
    videos.push_back(v);
  }
  if (damaged) appendOrderDamaged(seed, count / 4, maxWidth, &videos);
  for (const CorpusVideo& v : drawEverydayVideos(seed, count / 2, damaged, maxWidth)) videos.push_back(v);
  return videos;
}

bool writeCorpusVideo(const CorpusVideo& v, const std::string& dir, std::string* path,
                      std::string* error) {
  *path = dir + "/" + v.name() + "." + v.container;
  const std::string base = dir + "/" + v.name() + ".base." + v.container;
  if (v.shape == TimeShape::Joined) {
    // Two recordings of different content, the second's times starting again.
    VideoSpec second = specOf(v, "ts", v.frames - v.shapeAt);
    second.scene = Scene::NoisyNumbered;
    const std::string a = base + ".1.ts", b = base + ".2.ts", damagedB = base + ".2.damaged.ts";
    if (!writeVideo(a, specOf(v, "ts", v.shapeAt), error) || !writeVideo(b, second, error))
      return false;
    // Damage to packets falls on the second recording before the join: a
    // packet copy of the joined file cannot rewrite times that run back.
    CorpusVideo latter = v;
    latter.frames = v.frames - v.shapeAt;
    if (damagesPackets(v.damage) && !applyDamage(latter, b, damagedB, error)) return false;
    const bool joined = joinFiles({a, damagesPackets(v.damage) ? damagedB : b}, base, error);
    std::filesystem::remove(a);
    std::filesystem::remove(b);
    std::filesystem::remove(damagedB);
    if (!joined) return false;
  } else if (v.packedB) {
    const std::string unpacked = base + ".unpacked.avi";
    if (!writeVideo(unpacked, specOf(v, "avi", v.frames), error) ||
        !packBFrames(unpacked, base, error))
      return false;
    std::filesystem::remove(unpacked);
  } else if (v.shape == TimeShape::Lone) {
    const std::string plain = base + ".plain." + v.container;
    const bool ok = writeVideo(plain, specOf(v, v.container, v.frames), error) &&
                    standFrameAlone(plain, base, v.shapeAt, v.shapeShift, error);
    std::filesystem::remove(plain);
    if (!ok) return false;
  } else if (v.recording != Recording::Whole) {
    // The whole recording, from which the cut is made: a transport stream
    // for a cut at a transport packet, the program or elementary stream
    // itself for a cut at a pack or at any byte, Matroska for the stream
    // copies.
    const bool cutInPlace = v.recording == Recording::PsCutAtPack || v.recording == Recording::CutAnywhere;
    const std::string from = v.recording == Recording::TsCutAtPacket ? "ts" : cutInPlace ? v.container : "mkv";
    const std::string whole = base + ".whole." + from;
    const bool ok = writeVideo(whole, specOf(v, from, v.frames), error) && record(v, whole, base, error);
    std::filesystem::remove(whole);
    if (!ok) return false;
  } else if (v.shape == TimeShape::Stall || v.shape == TimeShape::Splice) {
    const std::string plain = base + ".plain." + v.container;
    if (!writeVideo(plain, specOf(v, v.container, v.frames), error)) return false;
    // From the first packet in file order shown at or after the frame on,
    // every packet moves: the order of decoding stays, and the jump falls
    // just before that frame.
    bool moving = false;
    std::int64_t start = AV_NOPTS_VALUE;
    const bool ok = copyStreams(
        plain, base,
        [&](AVFormatContext* input, AVPacket* p) {
          if (input->streams[p->stream_index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return true;
          const std::int64_t step = frameDuration(input, p);
          if (start == AV_NOPTS_VALUE) start = p->pts != AV_NOPTS_VALUE ? p->pts : 0;
          if (p->pts != AV_NOPTS_VALUE && p->pts - start >= v.shapeAt * step)
            moving = true;
          if (moving) {
            if (p->pts != AV_NOPTS_VALUE) p->pts += v.shapeShift * step;
            if (p->dts != AV_NOPTS_VALUE) p->dts += v.shapeShift * step;
          }
          return true;
        },
        error);
    std::filesystem::remove(plain);
    if (!ok) return false;
  } else if (!writeVideo(base, specOf(v, v.container, v.frames), error)) {
    return false;
  }
  const bool ok = v.shape == TimeShape::Joined && damagesPackets(v.damage)
                      ? copyByteRange(base, *path, 0, std::filesystem::file_size(base), error)
                      : applyDamage(v, base, *path, error);
  std::filesystem::remove(base);
  return ok;
}

}  // namespace testvideo
