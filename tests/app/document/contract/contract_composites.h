// Contract cases of composites and group names, graphics, colour settings, backgrounds, aspect
// ratios, job properties, image caches, queue settings and packs, kept apart from the main table
// file; documentcontract_test.cpp registers them.
#pragma once

#include <span>

#include "contractjob.h"

std::span<const ContractCase> ContractCompositeCases();
std::span<const ContractCase> ContractGraphicCases();
std::span<const ContractCase> ContractQueueSettingCases();
