// The recipe engine's row: the recipe section becomes one recipe filter,
// whose ten devices are registered for monitoring; the recipe archive region
// is marked as used whether or not a filter results.
#include "farview/engines/EngineRows.h"
#include "formulon/factory/RecipeFactory.h"
#include "formulon/filter/RecipeFilter.h"

#include <array>
#include <memory>
#include <vector>

namespace {

class CRecipeEngineRow final : public CEngineRow {
public:
    ~CRecipeEngineRow() override { Release(); }

    EngineKind Kind() const override { return EngineKind::Recipes; }
    std::span<const uint16_t> Sections() const override { return kSections; }

    void LoadSection(const CSectionHead& head, platform::ByteReader& body, CEngineHost& host) override
    {
        const std::span<const uint8_t> bytes = body.Take(body.Remaining());
        CRecipeFactory factory;
        std::unique_ptr<CRecipeFilter> filter(
            factory.CreateRecipeFilter(head.code, head.content, head.count, WT_POLLED, kPollMs, bytes));
        if (filter) {
            std::vector<CDeviceInfo> devices;
            for (const CDeviceInfo* device : filter->GetMonitoredDevices())
                devices.push_back(*device);
            host.RegisterDevices(devices);
            m_filters.push_back(std::move(filter));
        }
        host.UseRegion(ARCHIVE_RCP);
    }

    void StartFilters(CEngineHost& host) override
    {
        for (const auto& filter : m_filters)
            filter->StartFilter(&host.StopEvent(), &host.RunningThreads());
    }

    void ShutdownFilters() override
    {
        for (const auto& filter : m_filters)
            filter->SetDoFlag(false);
    }

    // The filters' threads have ended with the host's stop event.
    void Stop() override
    {
        for (const auto& filter : m_filters)
            filter->Close();
    }

    void Release() override { m_filters.clear(); }

    const std::vector<std::unique_ptr<CRecipeFilter>>& Filters() const { return m_filters; }

private:
    static constexpr uint32_t kPollMs = 200;
    static constexpr std::array<uint16_t, 1> kSections{SECTION_RECIPE};

    std::vector<std::unique_ptr<CRecipeFilter>> m_filters;
};

}  // namespace

std::unique_ptr<CEngineRow> MakeRecipeEngine()
{
    return std::make_unique<CRecipeEngineRow>();
}
