#pragma once

// The pipeline as a developer would write it without the host's types:
// nlohmann-json for parsing, std::unordered_map for grouping, std::shared_ptr
// for ownership. Same inputs, same steps, same results in kind, and an event
// service as quiet as the stand-in's: one provider of an empty event for
// every call with something in it.

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Payloads.h"

namespace VornelinkBench::Peer {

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

class Pipeline {
 public:
  // resolution: product UID -> identifier, as the web application knows it.
  explicit Pipeline(const std::map<std::string, std::string>& resolution);

  void CreateKindAEvents(const ObjectRefList& objects, ProviderList& providers) const;
  void CreateKindCEvents(const ObjectRefList& objects, ProviderList& providers) const;
  void CreateSelectionEvents(const ObjectRefList& first, const ObjectRefList& second, ProviderList& providers) const;

  // One aggregation per event type, in the order the types first occur.
  static void Aggregate(const ProviderList& local, ProviderList& providers);

 private:
  std::unordered_map<std::string, std::string> resolution_;
};

}  // namespace VornelinkBench::Peer
