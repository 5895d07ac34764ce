#include "core/camera/CameraFrameBuffer.h"

#include "core/camera/ScreenDataBlockGrid.h"

CameraFrameBuffer::~CameraFrameBuffer() { SetBlockGrid(nullptr); }

void CameraFrameBuffer::SetBlockGrid(ScreenDataBlockGrid* grid) {
    if (grid != nullptr) grid->AddRef();
    if (m_blockGrid != nullptr) m_blockGrid->Release();
    m_blockGrid = grid;
}
