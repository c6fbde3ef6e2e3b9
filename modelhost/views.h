// Tables the model host prints: warehouse modes, stock, an approved document.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "modelhost/host_driver.h"
#include "modelhost/model_data.h"

namespace views {

// Groups ticked in the stored selection (Grupy_minus), for the [x] marks.
std::set<int> TickedGroups(const model::DataFolder& folder);

// Warehouse records with their modes; during may be empty (then not shown).
void WarehouseModes(const std::vector<model::Warehouse>& before,
                    const std::vector<model::Warehouse>* during,
                    const std::vector<model::Warehouse>* after);
// Stock of every good in the warehouses in use; with after, both side by side.
void StockTable(const std::vector<model::Warehouse>& warehouses, const model::Stock& before,
                const model::Stock* after, const std::set<int>& ticked);
// What each line of an approved document asked for and was issued.
void DocumentLines(const model::Document& document, const host::ApprovalRun& run, const std::set<int>& ticked);

// The last lines of the plug-in's log (the file Dziennik names; a relative
// name lies beside the plug-in). Returns the whole log as UTF-8, or nullopt
// when the log is off or its file does not exist yet.
std::optional<std::string> LogTail(const model::DataFolder& folder, const std::string& pluginPath,
                                   std::size_t lines);

// The catalogue, for typing a document.
void Catalogue(const std::vector<model::Warehouse>& warehouses);

}  // namespace views
