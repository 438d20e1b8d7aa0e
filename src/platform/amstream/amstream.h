// src/platform/amstream/: the stream player's multimedia streams (a filter
// graph, a multimedia stream over a file, video stream samples into DirectDraw
// surfaces, the audio stream as a voice of the layer's audio output, and the
// clock that paces them), decoded by FFmpeg (libavformat, libavcodec,
// libswscale, libswresample) in a module loaded on first use. No graph
// building from filters, no capture devices and no network sources.
//
// DirectShow's multimedia streams as the movie player uses them: a filter
// graph, a multimedia stream that reads a file through it, the file's
// primary video stream rendered into DirectDraw surfaces through stream
// samples, and its primary audio stream played through the default sound
// renderer (here a voice of the layer's audio output).
//
// The objects decode on the thread that calls them (the stream runs without
// a graph thread). A running stream follows a clock from the moment it was
// set running; an asynchronous sample update whose frame is not due yet
// returns MS_S_PENDING and signals its event when the frame falls due.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/kernel/objbase.h"
#include "platform/kernel/stringapiset.h"

using STREAM_TIME = LONGLONG;  // 100-nanosecond units

enum STREAM_TYPE : int { STREAMTYPE_READ = 0, STREAMTYPE_WRITE = 1, STREAMTYPE_TRANSFORM = 2 };
enum STREAM_STATE : int { STREAMSTATE_STOP = 0, STREAMSTATE_RUN = 1 };

// IAMMultiMediaStream::Initialize and AddMediaStream flags.
constexpr DWORD AMMSF_NOGRAPHTHREAD = 0x00000001;
constexpr DWORD AMMSF_ADDDEFAULTRENDERER = 0x00000001;
// IDirectDrawMediaStream::CreateSample flags.
constexpr DWORD DDSFF_PROGRESSIVERENDER = 0x00000001;

constexpr HRESULT MS_S_PENDING = 0x00040001;
constexpr HRESULT MS_S_NOUPDATE = 0x00040002;
constexpr HRESULT MS_S_ENDOFSTREAM = 0x00040003;
constexpr HRESULT MS_E_NOSTREAM = static_cast<HRESULT>(0x8004040Au);
constexpr HRESULT MS_E_BUSY = static_cast<HRESULT>(0x80040405u);
constexpr HRESULT MS_E_NOTRUNNING = static_cast<HRESULT>(0x80040413u);
constexpr HRESULT MS_E_PURPOSEID = static_cast<HRESULT>(0x80040402u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);

extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_AMMultiMediaStream;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaSeeking;
extern const IID IID_IBasicAudio;
extern const IID IID_IMultiMediaStream;
extern const IID IID_IAMMultiMediaStream;
extern const IID IID_IMediaStream;
extern const IID IID_IAMMediaStream;
extern const IID IID_IDirectDrawMediaStream;
extern const IID IID_IStreamSample;
extern const IID IID_IDirectDrawStreamSample;
// Purposes of the streams a multimedia stream holds.
extern const GUID MSPID_PrimaryVideo;
extern const GUID MSPID_PrimaryAudio;

class IMediaStream;
class IDirectDrawStreamSample;

// The filter graph. The player holds its seeking and audio interfaces
// without calling them, and pauses the graph through its media control.
class IGraphBuilder : public IUnknown {};
class IMediaSeeking : public IUnknown {};
class IBasicAudio : public IUnknown {};
class IMediaControl : public IUnknown {
public:
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
};

class IMultiMediaStream : public IUnknown {
public:
    virtual HRESULT GetMediaStream(REFGUID purpose, IMediaStream** stream) = 0;
    virtual HRESULT GetState(STREAM_STATE* state) = 0;
    virtual HRESULT SetState(STREAM_STATE state) = 0;
    virtual HRESULT GetTime(STREAM_TIME* time) = 0;
    virtual HRESULT Seek(STREAM_TIME time) = 0;
};

class IAMMultiMediaStream : public IMultiMediaStream {
public:
    virtual HRESULT Initialize(STREAM_TYPE type, DWORD flags, IGraphBuilder* graph) = 0;
    // A video stream takes the DirectDraw object its surfaces come from; an
    // audio stream with AMMSF_ADDDEFAULTRENDERER takes none.
    virtual HRESULT AddMediaStream(IUnknown* streamObject, const GUID* purpose, DWORD flags,
                                   IMediaStream** added) = 0;
    virtual HRESULT OpenFile(LPCWSTR path, DWORD flags) = 0;
};

class IMediaStream : public IUnknown {};
class IAMMediaStream : public IMediaStream {};

class IDirectDrawMediaStream : public IMediaStream {
public:
    // The video's size in the desired description; its pixel format the one
    // the stream makes its own surfaces in.
    virtual HRESULT GetFormat(DDSURFACEDESC* current, IDirectDrawPalette** palette, DDSURFACEDESC* desired,
                              DWORD* flags) = 0;
    // A sample that renders into the surface (null: one the stream makes).
    virtual HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, DWORD flags,
                                 IDirectDrawStreamSample** sample) = 0;
};

using PAPCFUNC = void (*)(DWORD_PTR data);

class IStreamSample : public IUnknown {
public:
    // S_OK: the next frame is in the surface. MS_S_PENDING: it will be once
    // the event is signalled. MS_S_ENDOFSTREAM at the end.
    virtual HRESULT Update(DWORD flags, HANDLE event, PAPCFUNC apc, DWORD_PTR apcData) = 0;
};

class IDirectDrawStreamSample : public IStreamSample {
public:
    virtual HRESULT GetSurface(IDirectDrawSurface** surface, RECT* rect) = 0;
};

// The class table's makers (objbase's CoCreateInstance).
HRESULT CreateFilterGraphObject(REFIID interfaceId, void** object);
HRESULT CreateMultiMediaStreamObject(REFIID interfaceId, void** object);
