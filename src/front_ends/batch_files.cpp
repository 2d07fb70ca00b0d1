#include "front_ends/batch_files.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/text_format.h"
#include "front_ends/result_paths.h"
#include "outputs/result_names.h"

namespace qrs {

namespace {

// The folder of a base name, with its last separator ("" if none).
std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of(kPathSeparators);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

ResultPlace PlaceOf(const std::string& base) {
  ResultPlace place;
  const std::string folder = FolderPart(base);
  place.name = base.substr(folder.size());
  place.folder_known = FileIdOf(folder, &place.folder);
  if (!place.folder_known) place.folder_text = folder;
  return place;
}

std::vector<std::string> DropRepeatedFiles(Options* o) {
  std::vector<std::string> notes;
  // The first file named of each identity and result place.
  std::map<std::pair<FileId, ResultPlace>, std::string> first;
  std::vector<std::string> kept;
  for (const std::string& file : o->files) {
    FileId id;
    if (!FileIdOf(file, &id)) {
      kept.push_back(file);
      continue;
    }
    auto [there, fresh] = first.try_emplace({id, PlaceOf(ResultBase(*o, file))}, file);
    if (fresh) {
      kept.push_back(file);
    } else {
      notes.push_back(Shown(file) + ": the same file as " + Shown(there->second) + ", converted once");
    }
  }
  o->files = std::move(kept);
  return notes;
}

bool ResultsSparePointFiles(ResultSet& set, const std::vector<std::string>& point_files, std::string* err) {
  for (const std::string& name : ResultNames(set))
    for (const std::string& file : point_files)
      if (NameHoldsFile(NativeName(set, name), file)) {
        *err = Shown(name) + ": this result file is the point file " + Shown(file) +
               " itself, which it would replace; name the results otherwise (-o, --out-dir)";
        return false;
      }
  return true;
}

bool CheckResultFiles(const Options& o, const OutputRequest& request, std::string* err) {
  std::vector<std::string> folders;
  for (const std::string& file : o.files) {
    ResultSet set;
    set.logical_names = false;
    set.request = request;
    const std::string base = ResultBase(o, file);
    SetResultNames(set, base);
    if (!ResultsSparePointFiles(set, o.files, err)) return false;
    folders.push_back(FolderPart(base));
  }
  if (!o.vrt.empty()) {
    for (const std::string& file : o.files)
        if (NameHoldsFile(o.vrt, file)) {
          *err = Shown(o.vrt) + ": the mosaic (--vrt) is the point file " + Shown(file) +
                 " itself, which it would replace; name it otherwise";
          return false;
        }
    folders.push_back(FolderPart(o.vrt));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const std::string& folder : folders)
    if (IsSystemFolder(folder)) {
      // Named without its last separator, but for the root.
      const std::string shown = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
      *err = Shown(shown.empty() ? std::string(".") : shown) +
             ": a folder of the system's devices, processes or kernel (/dev, /proc, /sys), not one for " +
             "result files; put them elsewhere (-o, --out-dir)";
      return false;
    }
  return true;
}

}  // namespace qrs
