#include "output/renderpipeline.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

std::atomic<int> g_depth{-1};

}  // namespace

int CRenderPipeline::GetDepth() {
  const int depth = g_depth;
  if (depth >= 0) return depth;
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  return cores <= 1 ? 0 : std::clamp(cores / 2, 1, 4);
}

void CRenderPipeline::SetDepth(int depth) { g_depth = depth < 0 ? -1 : depth; }

CRenderPipeline::~CRenderPipeline() { DropAll(); }

bool CRenderPipeline::Add(std::unique_ptr<Step> step) {
  const int depth = GetDepth();
  if (depth == 0 && m_entries.empty()) {
    std::exception_ptr failure;
    try {
      step->Run();
    } catch (...) {
      failure = std::current_exception();
    }
    return step->Finish(failure);
  }
  Step* running = step.get();
  m_entries.push_back({std::move(step), std::async(std::launch::async, [running] { running->Run(); })});
  bool ok = true;
  while (ok && m_entries.size() > size_t(depth)) ok = FinishOldest();
  return ok;
}

bool CRenderPipeline::FinishOldest() {
  Entry entry = std::move(m_entries.front());
  m_entries.pop_front();
  std::exception_ptr failure;
  try {
    entry.done.get();
  } catch (...) {
    failure = std::current_exception();
  }
  if (entry.step->Finish(failure)) return true;
  DropAll();
  return false;
}

bool CRenderPipeline::FinishAll() {
  while (!m_entries.empty())
    if (!FinishOldest()) return false;
  return true;
}

void CRenderPipeline::DropAll() {
  for (Entry& entry : m_entries)
    if (entry.done.valid()) entry.done.wait();
  m_entries.clear();
}

bool CRenderPipeline::Any(const std::function<bool(const Step&)>& test) const {
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [&](const Entry& entry) { return test(*entry.step); });
}
