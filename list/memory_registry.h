#pragma once
// An in-memory registry, for tests and benchmarks: the caller gives the keys, values and icon
// files; every read is counted and logged, so a test can tell what a lookup read.
//
// Key paths and value names match without regard to ASCII letter case, as the system registry's
// do. Keys above a given key are not made: a test makes every key that is to be found.
// The icons it makes are MemoryIcons, which MemoryImageList keeps by their labels.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "list/icon.h"
#include "list/registry.h"

namespace molk {

class MemoryIcon : public Icon {
  public:
    explicit MemoryIcon(std::string label) : label(std::move(label)) {}
    std::string label;  // "file,index" of the icon source's request
};

// Keeps the label of each icon; "" for an icon that is not a MemoryIcon.
class MemoryImageList : public ImageList {
  public:
    int Add(const Icon& icon) override;
    int Count() const override { return static_cast<int>(labels.size()); }
    std::vector<std::string> labels;
};

class MemoryRegistry : public Registry {
  public:
    void AddKey(RegistryRoot root, std::string_view path);
    // These make the key as well.
    void SetDefault(RegistryRoot root, std::string_view path, std::string_view value);
    void SetValue(RegistryRoot root, std::string_view path, std::string_view name,
                  std::string_view value);
    // An icon file that has icons at the given indices (negative: resource identifiers).
    void AddIconFile(std::string_view file, std::set<int> indices);

    std::optional<std::string> DefaultValue(RegistryRoot root, std::string_view path) override;
    std::optional<std::string> NamedValue(RegistryRoot root, std::string_view path,
                                          std::string_view name) override;
    bool HasSubkey(RegistryRoot root, std::string_view path, std::string_view subkey) override;
    IconPtr SmallIcon(std::string_view file, int index) override;

    // Calls of the three reads so far, and what each asked for ("path", "path : name",
    // "path\subkey ?"), oldest first.
    int Reads() const { return static_cast<int>(readLog_.size()); }
    const std::vector<std::string>& ReadLog() const { return readLog_; }
    // Icon source requests so far, as "file,index".
    const std::vector<std::string>& IconRequests() const { return iconRequests_; }

  private:
    struct Key {
        std::optional<std::string> defaultValue;
        std::map<std::string, std::string> values;  // by upper-cased name
    };
    static std::string KeyId(RegistryRoot root, std::string_view path);
    Key* FindKey(RegistryRoot root, std::string_view path);

    std::map<std::string, Key> keys_;  // by KeyId
    std::map<std::string, std::set<int>, std::less<>> iconFiles_;
    std::vector<std::string> readLog_;
    std::vector<std::string> iconRequests_;
};

}  // namespace molk
