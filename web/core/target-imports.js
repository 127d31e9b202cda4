// What orvanta-target.wasm imports from whoever instantiates it, declared here so
// that the link still refuses any other undefined symbol: the page's spool
// (env.orvanta_target_read, see web/core/OrvantaTargetWasm.cpp).
mergeInto(LibraryManager.library, {
    orvanta_target_read: function () {},
});
