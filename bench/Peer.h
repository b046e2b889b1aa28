#pragma once

// The pipeline as a developer would write it without the host's types: a
// common JSON library for parsing (nlohmann-json or RapidJSON, the one choice
// that differs), std::unordered_map for grouping, std::shared_ptr for
// ownership. Same inputs, same steps, same results in kind, and an event
// service as quiet as the stand-in's: one provider of an empty event for
// every call with something in it.

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Payloads.h"

namespace VornelinkBench::Peer {

namespace Detail {
struct Reader;
}

struct Event {
  virtual ~Event();
};

struct Provider {
  Provider(int type, std::shared_ptr<Event> event) : type(type), event(std::move(event)) {}
  virtual ~Provider();
  int type;
  std::shared_ptr<Event> event;
};
using ProviderPtr = std::shared_ptr<Provider>;
using ProviderList = std::vector<ProviderPtr>;

struct Aggregation : Provider {
  Aggregation(int type, ProviderList providers) : Provider(type, nullptr), providers(std::move(providers)) {}
  ProviderList providers;
};

struct Item {
  std::string productId;
  std::vector<std::vector<std::string>> occurrences;
  bool first = false;
  bool operator==(const Item&) const = default;
};

struct SelectionEvent : Event {
  // Appends the items of other that equal none of this event's.
  void Merge(const SelectionEvent& other);
  std::vector<std::shared_ptr<Item>> items;
};

inline constexpr int OCCURRENCE_SELECTION_TYPE = 16;

// What the pipeline asked of the host's services, named as the host's
// operations are: the UID lists (the second only for a selection change) or
// the objects with context, as element UID and product context UID.
struct ServiceCall {
  std::string op;
  std::vector<std::string> uids;
  std::vector<std::string> second;
  std::vector<std::pair<std::string, std::string>> objects;
};
using ServiceLog = std::vector<ServiceCall>;

enum class Json { Nlohmann, RapidJson };

class Pipeline {
 public:
  // resolution: product UID -> identifier, as the web application knows it.
  explicit Pipeline(const std::map<std::string, std::string>& resolution, Json json = Json::Nlohmann);

  // Appends each service call to log from now on, which must outlive the
  // pipeline's calls; null (the default) records nothing.
  void SetLog(ServiceLog* log) noexcept { log_ = log; }

  void CreateKindAEvents(const ObjectRefList& objects, ProviderList& providers) const;
  void CreateKindCEvents(const ObjectRefList& objects, ProviderList& providers) const;
  void CreateSelectionEvents(const ObjectRefList& first, const ObjectRefList& second, ProviderList& providers) const;

  // One aggregation per event type, in the order the types first occur.
  static void Aggregate(const ProviderList& local, ProviderList& providers);

  // The one selection event that a selection change of first alone makes.
  std::shared_ptr<SelectionEvent> SelectionEventOf(const ObjectRefList& first) const;

 private:
  std::unordered_map<std::string, std::string> resolution_;
  const Detail::Reader* reader_;
  ServiceLog* log_ = nullptr;
};

}  // namespace VornelinkBench::Peer
