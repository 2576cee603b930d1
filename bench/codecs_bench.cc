// Reading and writing the offers feature's small messages and the standard
// corpora with the project's codecs beside the peers a user would pick, in one
// run: JSON (RapidJSON's Document, Writer and PrettyWriter, nlohmann::json,
// simdjson's DOM with its best and its portable kernel, Boost.JSON),
// MessagePack (msgpack-cxx) and YAML (libyaml's document loader, yaml-cpp),
// each format with its do-nothing tokenizer as the "limit". A read is timed
// from the input text to the finished tree; the tree's destruction (and that
// of a written text) runs with the timer paused, for every contender alike.
// A small message is measured in batches of about 64 KB of input (the counter
// "batch" is the number of documents one iteration reads or writes), so that
// pausing the timer does not swamp it. The data folder is --data_dir=...,
// else the environment's KTX_BENCH_DATA, else the shared corpora beside the
// checkout.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <yaml-cpp/yaml.h>
#include <yaml.h>

#if KTX_BENCH_SIMDJSON
// A 32-bit build has the portable kernel only: its runs are labelled with the
// kernel they used, so the header's compile-time note is not needed.
#define SIMDJSON_NO_PORTABILITY_WARNING
#include <simdjson.h>
#endif
#if KTX_BENCH_BOOST_JSON
#include <boost/json.hpp>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <msgpack.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "binding/binding_property.h"
#include "codecs/json.h"
#include "codecs/msgpack_reader.h"
#include "codecs/yaml_reader.h"
#include "support/heap_meter.h"
#include "support/offer_documents.h"

namespace Tesk::Bench {
namespace {

struct Corpus {
  std::string name;
  size_t batch = 1;  // documents read or written by one timed iteration
  std::string json;
  std::string msgpack;
  std::string yaml;
  BindingProperty ours;          // the JSON read once, for the writers
  rapidjson::Document document;  // the same, for RapidJSON's writers
};

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// Value counts, computed once outside the timing: every contender of a format
// must have built a tree of the same size (member names are not counted).

int64_t CountValues(const BindingProperty& value) {
  int64_t count = 1;
  for (const BindingProperty& element : value.Elements()) count += CountValues(element);
  for (const auto member : value.Members()) count += CountValues(member.value);
  return count;
}

int64_t CountValues(const rapidjson::Value& value) {
  int64_t count = 1;
  if (value.IsArray()) {
    for (const auto& element : value.GetArray()) count += CountValues(element);
  } else if (value.IsObject()) {
    for (const auto& member : value.GetObject()) count += CountValues(member.value);
  }
  return count;
}

int64_t CountValues(const nlohmann::json& value) {
  int64_t count = 1;
  if (value.is_structured()) {
    for (const nlohmann::json& child : value) count += CountValues(child);
  }
  return count;
}

int64_t CountValues(const msgpack::object& value) {
  int64_t count = 1;
  if (value.type == msgpack::type::ARRAY) {
    for (uint32_t i = 0; i < value.via.array.size; ++i)
      count += CountValues(value.via.array.ptr[i]);
  } else if (value.type == msgpack::type::MAP) {
    for (uint32_t i = 0; i < value.via.map.size; ++i)
      count += CountValues(value.via.map.ptr[i].val);
  }
  return count;
}

int64_t CountValues(yaml_document_t& document, const yaml_node_t* node) {
  int64_t count = 1;
  if (node->type == YAML_SEQUENCE_NODE) {
    for (const yaml_node_item_t* item = node->data.sequence.items.start;
         item < node->data.sequence.items.top; ++item) {
      count += CountValues(document, yaml_document_get_node(&document, *item));
    }
  } else if (node->type == YAML_MAPPING_NODE) {
    for (const yaml_node_pair_t* pair = node->data.mapping.pairs.start;
         pair < node->data.mapping.pairs.top; ++pair) {
      count += CountValues(document, yaml_document_get_node(&document, pair->value));
    }
  }
  return count;
}

int64_t CountValues(const YAML::Node& node) {
  int64_t count = 1;
  if (node.IsSequence()) {
    for (const YAML::Node& child : node) count += CountValues(child);
  } else if (node.IsMap()) {
    for (const auto& member : node) count += CountValues(member.second);
  }
  return count;
}

#if KTX_BENCH_SIMDJSON
int64_t CountValues(simdjson::dom::element value) {
  int64_t count = 1;
  simdjson::dom::array array;
  simdjson::dom::object object;
  if (value.get(array) == simdjson::SUCCESS) {
    for (simdjson::dom::element child : array) count += CountValues(child);
  } else if (value.get(object) == simdjson::SUCCESS) {
    for (simdjson::dom::key_value_pair member : object) count += CountValues(member.value);
  }
  return count;
}
#endif

#if KTX_BENCH_BOOST_JSON
int64_t CountValues(const boost::json::value& value) {
  int64_t count = 1;
  if (const boost::json::array* array = value.if_array()) {
    for (const boost::json::value& element : *array) count += CountValues(element);
  } else if (const boost::json::object* object = value.if_object()) {
    for (const boost::json::key_value_pair& member : *object) count += CountValues(member.value());
  }
  return count;
}
#endif

// ---------------------------------------------------------------------------
// The timing loop shared by every contender: `produce(out)` fills `out` from
// the input (timed), `batch` times per iteration into as many results; the
// results are destroyed with the timer paused. `bytes` is what one document
// reads or writes; `check(out)` runs once afterwards and returns the value
// count (or -1 when there is no tree).

template <class Result, class Produce, class Check>
void Measure(benchmark::State& state, size_t batch, Produce produce, Check check) {
  size_t bytes = 0;
  std::vector<std::optional<Result>> out(batch);
  for (auto _ : state) {
    for (std::optional<Result>& result : out) {
      bytes = produce(result);
      benchmark::DoNotOptimize(&*result);
    }
    benchmark::ClobberMemory();
    state.PauseTiming();
    for (std::optional<Result>& result : out) result.reset();
    state.ResumeTiming();
  }
  const auto documents = static_cast<int64_t>(batch) * state.iterations();
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * documents);
  state.SetItemsProcessed(documents);
  state.counters["batch"] = static_cast<double>(batch);
  produce(out[0]);
  const int64_t values = check(*out[0]);
  if (values >= 0) state.counters["values"] = static_cast<double>(values);
}

constexpr auto kNoTree = [](const auto&) -> int64_t { return -1; };

// ---------------------------------------------------------------------------
// JSON.

void JsonOurs(benchmark::State& state, const Corpus* corpus) {
  Measure<BindingResult>(
      state, corpus->batch,
      [&](auto& out) {
        out.emplace(ParseJson(corpus->json));
        return corpus->json.size();
      },
      [&](const BindingResult& result) {
        if (!result.ok) state.SkipWithError(result.ErrorText().c_str());
        return CountValues(result.value);
      });
}

void JsonDocument(benchmark::State& state, const Corpus* corpus) {
  Measure<rapidjson::Document>(
      state, corpus->batch,
      [&](auto& out) {
        out.emplace().Parse(corpus->json.c_str());
        return corpus->json.size();
      },
      [&](const rapidjson::Document& document) {
        if (document.HasParseError()) state.SkipWithError("RapidJSON parse error");
        return CountValues(document);
      });
}

// The tokenizer alone: RapidJSON's reader with a handler that accepts everything.
void JsonLimit(benchmark::State& state, const Corpus* corpus) {
  Measure<bool>(
      state, corpus->batch,
      [&](auto& out) {
        rapidjson::Reader reader;
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::StringStream stream(corpus->json.c_str());
        out.emplace(!reader.Parse(stream, handler).IsError());
        return corpus->json.size();
      },
      [&](bool ok) {
        if (!ok) state.SkipWithError("RapidJSON reader error");
        return int64_t{-1};
      });
}

void JsonNlohmann(benchmark::State& state, const Corpus* corpus) {
  Measure<nlohmann::json>(
      state, corpus->batch,
      [&](auto& out) {
        out.emplace(nlohmann::json::parse(corpus->json));
        return corpus->json.size();
      },
      [](const nlohmann::json& value) { return CountValues(value); });
}

#if KTX_BENCH_SIMDJSON
// simdjson's DOM parser as it is meant to be used: a parser is made once and
// reused for every document, its buffers kept from one parse to the next.
// Each result of a batch lives in its own parser (a parse overwrites the
// previous one's tree), so a batch holds as many parsers, made and warmed up
// before the timing. The input is padded as the parser requires, also before
// the timing. kFallback selects the portable kernel, else the best one this
// processor runs; the active kernel is restored afterwards.
template <bool kFallback>
void JsonSimdjson(benchmark::State& state, const Corpus* corpus) {
  const simdjson::implementation* const previous = simdjson::get_active_implementation();
  if (kFallback) {
    const simdjson::implementation* fallback =
        simdjson::get_available_implementations()["fallback"];
    if (fallback == nullptr || !fallback->supported_by_runtime_system()) {
      state.SkipWithError("simdjson has no fallback kernel");
      return;
    }
    simdjson::get_active_implementation() = fallback;
  }
  state.SetLabel(simdjson::get_active_implementation()->name());
  const simdjson::padded_string text(corpus->json);
  std::vector<simdjson::dom::parser> parsers(corpus->batch);
  for (simdjson::dom::parser& parser : parsers) benchmark::DoNotOptimize(parser.parse(text));
  size_t next = 0;
  Measure<simdjson::dom::element>(
      state, corpus->batch,
      [&](auto& out) {
        simdjson::dom::parser& parser = parsers[next];
        next = next + 1 == parsers.size() ? 0 : next + 1;
        simdjson::dom::element root;
        if (parser.parse(text).get(root) != simdjson::SUCCESS)
          state.SkipWithError("simdjson error");
        out.emplace(root);
        return text.size();
      },
      [](simdjson::dom::element root) { return CountValues(root); });
  simdjson::get_active_implementation() = previous;
}
#endif

#if KTX_BENCH_BOOST_JSON
// Boost.JSON's parse into a value whose storage is a monotonic resource of
// its own, made for each document (the resource is declared first, so it
// outlives the value).
struct BoostJsonTree {
  explicit BoostJsonTree(std::string_view text)
      : value(boost::json::parse(text, error, &resource)) {}
  BoostJsonTree(const BoostJsonTree&) = delete;
  BoostJsonTree& operator=(const BoostJsonTree&) = delete;

  boost::json::monotonic_resource resource;
  boost::json::error_code error;
  boost::json::value value;
};

void JsonBoost(benchmark::State& state, const Corpus* corpus) {
  Measure<BoostJsonTree>(
      state, corpus->batch,
      [&](auto& out) {
        out.emplace(corpus->json);
        return corpus->json.size();
      },
      [&](const BoostJsonTree& tree) {
        if (tree.error) state.SkipWithError(tree.error.message().c_str());
        return CountValues(tree.value);
      });
}
#endif

// Writing: the tree read from the corpus, compact or indented by four spaces.
template <bool kIndented>
void WriteOurs(benchmark::State& state, const Corpus* corpus) {
  Measure<std::string>(
      state, corpus->batch,
      [&](auto& out) {
        return out.emplace(WriteJson(corpus->ours, nullptr, kIndented ? "\n" : "")).size();
      },
      kNoTree);
}

template <bool kIndented>
void WriteRapidJson(benchmark::State& state, const Corpus* corpus) {
  using Writer = std::conditional_t<kIndented, rapidjson::PrettyWriter<rapidjson::StringBuffer>,
                                    rapidjson::Writer<rapidjson::StringBuffer>>;
  Measure<rapidjson::StringBuffer>(
      state, corpus->batch,
      [&](auto& out) {
        Writer writer(out.emplace());
        corpus->document.Accept(writer);
        return out->GetSize();
      },
      kNoTree);
}

// ---------------------------------------------------------------------------
// MessagePack.

void MsgpackOurs(benchmark::State& state, const Corpus* corpus) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(corpus->msgpack.data());
  Measure<MessagePackReadResult>(
      state, corpus->batch,
      [&](auto& out) {
        out.emplace(ReadMessagePack(bytes, corpus->msgpack.size()));
        return corpus->msgpack.size();
      },
      [&](const MessagePackReadResult& read) {
        if (!read.result.ok) state.SkipWithError(read.result.ErrorText().c_str());
        return CountValues(read.result.value);
      });
}

void MsgpackCxx(benchmark::State& state, const Corpus* corpus) {
  Measure<msgpack::object_handle>(
      state, corpus->batch,
      [&](auto& out) {
        out.emplace(msgpack::unpack(corpus->msgpack.data(), corpus->msgpack.size()));
        return corpus->msgpack.size();
      },
      [](const msgpack::object_handle& handle) { return CountValues(handle.get()); });
}

// msgpack-cxx's parser driving a visitor that accepts everything.
void MsgpackLimit(benchmark::State& state, const Corpus* corpus) {
  Measure<bool>(
      state, corpus->batch,
      [&](auto& out) {
        msgpack::null_visitor visitor;
        out.emplace(msgpack::parse(corpus->msgpack.data(), corpus->msgpack.size(), visitor));
        return corpus->msgpack.size();
      },
      [&](bool ok) {
        if (!ok) state.SkipWithError("msgpack-cxx parse error");
        return int64_t{-1};
      });
}

// ---------------------------------------------------------------------------
// YAML.

void YamlOurs(benchmark::State& state, const Corpus* corpus) {
  Measure<BindingResult>(
      state, corpus->batch,
      [&](auto& out) {
        out.emplace(ParseYaml(corpus->yaml.data(), corpus->yaml.size()));
        return corpus->yaml.size();
      },
      [&](const BindingResult& result) {
        if (!result.ok) state.SkipWithError(result.ErrorText().c_str());
        return CountValues(result.value);
      });
}

// libyaml's parser set up as the project's reader sets it up.
class LibyamlParser {
 public:
  explicit LibyamlParser(const std::string& text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~LibyamlParser() { yaml_parser_delete(&parser_); }
  LibyamlParser(const LibyamlParser&) = delete;
  LibyamlParser& operator=(const LibyamlParser&) = delete;
  yaml_parser_t* operator->() { return &parser_; }
  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_;
};

// Every event parsed and deleted, nothing built.
void YamlLimit(benchmark::State& state, const Corpus* corpus) {
  Measure<bool>(
      state, corpus->batch,
      [&](auto& out) {
        LibyamlParser parser(corpus->yaml);
        yaml_event_t event;
        bool ok = true;
        for (bool end = false; !end;) {
          if (yaml_parser_parse(parser.get(), &event) == 0) {
            ok = false;
            break;
          }
          end = event.type == YAML_STREAM_END_EVENT;
          yaml_event_delete(&event);
        }
        out.emplace(ok);
        return corpus->yaml.size();
      },
      [&](bool ok) {
        if (!ok) state.SkipWithError("libyaml parse error");
        return int64_t{-1};
      });
}

// libyaml's document loader; the document is deleted outside the timing.
struct LoadedYaml {
  yaml_document_t document{};
  bool loaded = false;
  LoadedYaml() = default;
  LoadedYaml(const LoadedYaml&) = delete;
  LoadedYaml& operator=(const LoadedYaml&) = delete;
  ~LoadedYaml() {
    if (loaded) yaml_document_delete(&document);
  }
};

void YamlLoader(benchmark::State& state, const Corpus* corpus) {
  Measure<LoadedYaml>(
      state, corpus->batch,
      [&](auto& out) {
        LibyamlParser parser(corpus->yaml);
        LoadedYaml& loaded = out.emplace();
        loaded.loaded = yaml_parser_load(parser.get(), &loaded.document) != 0;
        return corpus->yaml.size();
      },
      [&](LoadedYaml& loaded) -> int64_t {
        const yaml_node_t* root =
            loaded.loaded ? yaml_document_get_root_node(&loaded.document) : nullptr;
        if (root == nullptr) {
          state.SkipWithError("libyaml load error");
          return -1;
        }
        return CountValues(loaded.document, root);
      });
}

void YamlCpp(benchmark::State& state, const Corpus* corpus) {
  Measure<YAML::Node>(
      state, corpus->batch,
      [&](auto& out) {
        out.emplace(YAML::Load(corpus->yaml));
        return corpus->yaml.size();
      },
      [](const YAML::Node& node) { return CountValues(node); });
}

// ---------------------------------------------------------------------------
// Merging reads: one object of 320,000 keys in descending order (about 4 MB of
// JSON), without and with one key given again at its end. The repeat sends the
// whole document to the merging reader (a top-down read by name), which must
// stay near-linear: the aim is the repeated document within twice the time of
// the plain one in every format.

enum class Format { Json, Msgpack, Yaml };

struct MergeDocument {
  Format format;
  std::string text;
};

MergeDocument MakeDescendingKeys(Format format, bool repeat) {
  constexpr uint32_t kKeys = 320000;
  const uint32_t count = kKeys + (repeat ? 1 : 0);
  MergeDocument document{format, {}};
  std::string& out = document.text;
  if (format == Format::Json) out += '{';
  if (format == Format::Msgpack) {
    out += '\xDF';
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(count >> shift);
  }
  char key[16];
  const auto add = [&](uint32_t i, bool last) {
    std::snprintf(key, sizeof key, "k%07u", i);
    switch (format) {
      case Format::Json:
        out += '"';
        out += key;
        out += "\":" + std::to_string(i) + (last ? "}" : ",");
        break;
      case Format::Msgpack:
        out += '\xA8';
        out += key;
        out += '\xCE';
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(i >> shift);
        break;
      case Format::Yaml:
        out += key;
        out += ": " + std::to_string(i) + "\n";
        break;
    }
  };
  for (uint32_t i = kKeys; i > 0; --i) add(i, i == 1 && !repeat);
  if (repeat) add(kKeys / 2, true);
  return document;
}

void MergeRead(benchmark::State& state, const MergeDocument* document) {
  Measure<BindingResult>(
      state, 1,
      [&](auto& out) {
        switch (document->format) {
          case Format::Json:
            out.emplace(ParseJson(document->text));
            break;
          case Format::Msgpack:
            out.emplace(ReadMessagePack(document->text).result);
            break;
          case Format::Yaml:
            out.emplace(ParseYaml(document->text));
            break;
        }
        return document->text.size();
      },
      [&](const BindingResult& result) {
        if (!result.ok) state.SkipWithError(result.ErrorText().c_str());
        if (result.value.Size() != 320000) state.SkipWithError("not 320,000 members");
        return CountValues(result.value);
      });
}

void RegisterMergeReads() {
  static const MergeDocument documents[] = {
      MakeDescendingKeys(Format::Json, false),    MakeDescendingKeys(Format::Json, true),
      MakeDescendingKeys(Format::Msgpack, false), MakeDescendingKeys(Format::Msgpack, true),
      MakeDescendingKeys(Format::Yaml, false),    MakeDescendingKeys(Format::Yaml, true),
  };
  const char* const formats[] = {"json", "msgpack", "yaml"};
  for (size_t i = 0; i < std::size(documents); ++i) {
    const std::string name = std::string("merge_read/") + formats[i / 2] + "_descending_keys/" +
                             (i % 2 == 0 ? "plain" : "repeated");
    benchmark::RegisterBenchmark(name.c_str(), MergeRead, &documents[i])
        ->Unit(benchmark::kMillisecond);
  }
}

// ---------------------------------------------------------------------------

using Function = void (*)(benchmark::State&, const Corpus*);

void Register(const char* operation, const Corpus& corpus, const char* contender,
              Function function) {
  const std::string name = std::string(operation) + "/" + corpus.name + "/" + contender;
  benchmark::RegisterBenchmark(name.c_str(), function, &corpus)
      ->Unit(corpus.batch > 1 ? benchmark::kMicrosecond : benchmark::kMillisecond);
}

void RegisterCorpus(const Corpus& corpus) {
  Register("json_read", corpus, "ours", JsonOurs);
  Register("json_read", corpus, "document", JsonDocument);
  Register("json_read", corpus, "limit", JsonLimit);
  Register("json_read", corpus, "nlohmann", JsonNlohmann);
#if KTX_BENCH_SIMDJSON
  Register("json_read", corpus, "simdjson", JsonSimdjson<false>);
  Register("json_read", corpus, "simdjson_fallback", JsonSimdjson<true>);
#endif
#if KTX_BENCH_BOOST_JSON
  Register("json_read", corpus, "boost_json", JsonBoost);
#endif
  Register("json_write", corpus, "ours", WriteOurs<false>);
  Register("json_write", corpus, "writer", WriteRapidJson<false>);
  Register("json_write_indented", corpus, "ours", WriteOurs<true>);
  Register("json_write_indented", corpus, "writer", WriteRapidJson<true>);
  Register("msgpack_read", corpus, "ours", MsgpackOurs);
  Register("msgpack_read", corpus, "msgpack_cxx", MsgpackCxx);
  Register("msgpack_read", corpus, "limit", MsgpackLimit);
  Register("yaml_read", corpus, "ours", YamlOurs);
  Register("yaml_read", corpus, "limit", YamlLimit);
  Register("yaml_read", corpus, "loader", YamlLoader);
  Register("yaml_read", corpus, "yaml_cpp", YamlCpp);
}

// The small documents' MessagePack and YAML forms are made from their JSON, in
// the JSON's member order. YAML in block style, each string double-quoted so
// that it reads back as a string (a plain "505874924095815681" would not).
void EmitYaml(YAML::Emitter& out, const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      out << YAML::BeginMap;
      for (const auto& [key, member] : value.items()) {
        out << YAML::Key << key << YAML::Value;
        EmitYaml(out, member);
      }
      out << YAML::EndMap;
      break;
    case nlohmann::json::value_t::array:
      out << YAML::BeginSeq;
      for (const nlohmann::ordered_json& element : value) EmitYaml(out, element);
      out << YAML::EndSeq;
      break;
    case nlohmann::json::value_t::string:
      out << YAML::DoubleQuoted << value.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::boolean:
      out << value.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer:
      out << value.get<int64_t>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      out << value.get<uint64_t>();
      break;
    case nlohmann::json::value_t::number_float:
      out << value.get<double>();
      break;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      out << YAML::Null;
      break;
  }
}

void FillFromJson(Corpus& corpus, std::string name, std::string json) {
  const auto tree = nlohmann::ordered_json::parse(json);
  const std::vector<uint8_t> msgpack = nlohmann::ordered_json::to_msgpack(tree);
  YAML::Emitter yaml;
  yaml.SetDoublePrecision(17);
  EmitYaml(yaml, tree);
  corpus.name = std::move(name);
  corpus.msgpack.assign(msgpack.begin(), msgpack.end());
  corpus.yaml = yaml.c_str();
  corpus.yaml += '\n';
  corpus.batch = std::max<size_t>(1, (size_t{64} << 10) / json.size());
  corpus.json = std::move(json);
}

// Takes --data_dir=PATH out of the arguments (Google Benchmark refuses flags it
// does not know); else KTX_BENCH_DATA; else the default folder.
std::string DataDirectory(int& argc, char** argv) {
  constexpr std::string_view kFlag = "--data_dir=";
  std::string directory;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(kFlag)) {
      directory = argument.substr(kFlag.size());
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (!directory.empty()) return directory;
  const char* environment = std::getenv("KTX_BENCH_DATA");
  return environment != nullptr && *environment != '\0' ? environment : KTX_BENCH_DEFAULT_DATA;
}

}  // namespace
}  // namespace Tesk::Bench

int main(int argc, char** argv) {
  using namespace Tesk::Bench;
  benchmark::AddCustomContext("c_heap", SetSteadyHeap(false));
  const std::string directory = DataDirectory(argc, argv);
  benchmark::AddCustomContext("data_dir", directory);
  // Made or loaded before any benchmark runs, and kept for the whole run: the
  // small messages first, then the large corpora.
  static std::vector<Corpus> corpora(7);
  const char* const names[] = {"twitter", "citm_catalog", "canada"};
  for (size_t i = 0; i < std::size(names); ++i) {
    Corpus& corpus = corpora[4 + i];
    corpus.name = names[i];
    const std::string stem = directory + "/" + corpus.name;
    std::optional<std::string> json = ReadFile(stem + ".json");
    std::optional<std::string> msgpack = ReadFile(stem + ".msgpack");
    std::optional<std::string> yaml = ReadFile(stem + ".yaml");
    if (!json || !msgpack || !yaml) {
      std::fprintf(stderr,
                   "cannot read %s.{json,msgpack,yaml} (set --data_dir= or KTX_BENCH_DATA)\n",
                   stem.c_str());
      return 1;
    }
    corpus.json = std::move(*json);
    corpus.msgpack = std::move(*msgpack);
    corpus.yaml = std::move(*yaml);
  }
  // One status of the twitter corpus, re-serialised.
  const std::string status = nlohmann::ordered_json::parse(corpora[4].json)["statuses"][0].dump();
  FillFromJson(corpora[0], "event", ResourceEventJson());
  FillFromJson(corpora[1], "body", OfferRequestsJson(3));
  FillFromJson(corpora[2], "status", status);
  FillFromJson(corpora[3], "offers", OffersJson(50));
  for (Corpus& corpus : corpora) {
    Tesk::BindingResult read = Tesk::ParseJson(corpus.json);
    corpus.document.Parse(corpus.json.c_str());
    if (!read.ok || corpus.document.HasParseError()) {
      std::fprintf(stderr, "%s does not read as JSON\n", corpus.name.c_str());
      return 1;
    }
    corpus.ours = std::move(read.value);
  }
  for (const Corpus& corpus : corpora) RegisterCorpus(corpus);
  RegisterMergeReads();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
