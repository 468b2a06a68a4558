// Forms GCC 12 destroys twice: each marked line must be reported.
QCoro::Task<void> risky(Client &client, std::shared_ptr<State> state)
{
    co_await client.send(Request{state, 1}); // expect-finding
    co_await client.send(
        Request{state, 2}); // expect-finding
    co_await run([state] { state->touch(); }); // expect-finding
    co_await run([&] { state->touch(); }); // expect-finding
    co_await run([this, state]() mutable -> int { return state->count(); }); // expect-finding
    co_await client.send(std::vector<int>{1, 2, 3}); // expect-finding
    co_await client.post(u"path"_s, {{"key", 1}}); // expect-finding
    co_await outer(inner(Request{state, 3})); // expect-finding
    co_await db->run([state](Connection &c) { return c.count(); }); // expect-finding
    co_await QCoro::sleepFor(std::chrono::milliseconds{5}); // expect-finding
    co_await client.send(std::move(request)).then([state] { state->touch(); }); // expect-finding
    co_await client.send(Request{state, 4}.name()); // expect-finding
}
