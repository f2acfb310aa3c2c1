#pragma once

// Where the graphics stack keeps its compiled shaders. Left alone, Qt writes
// ~/.cache/qtshadercache-*, Mesa ~/.cache/mesa_shader_cache and NVIDIA's
// driver ~/.nv/GLCache; the browser keeps nothing of a session in the home
// folder, so these go to the private runtime folder (kept until logout, so a
// second start in the same session is as quick) or are turned off.
// Call before the QApplication exists: the engine's GPU process inherits the
// environment set here.
namespace GraphicsCaches {

void keepOffDisk();

} // namespace GraphicsCaches
