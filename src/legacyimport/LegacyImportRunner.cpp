/*
 * Runs imports one after another on a private queue: with a limit of one operation, a later import
 * waits until the earlier one ends.
 */
#include "legacyimport/LegacyImportRunner.h"

#include "legacyimport/NVLLegacyLibraryImportOperation.h"

LegacyImportRunner::LegacyImportRunner(const QString& name)
{
    m_queue.setName(name);
    m_queue.setMaxConcurrentOperationCount(1);
}

LegacyImportRunner::~LegacyImportRunner()
{
    m_queue.cancelAllOperations();
}

void LegacyImportRunner::start(const std::shared_ptr<NVLLegacyLibraryImportOperation>& operation)
{
    m_queue.addOperation(operation);
}

void LegacyImportRunner::cancel()
{
    m_queue.cancelAllOperations();
}
