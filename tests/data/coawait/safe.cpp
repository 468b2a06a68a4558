// Forms that are safe or named first: nothing here may be reported.
QCoro::Task<void> safe(Client &client, std::shared_ptr<State> state)
{
    auto task = client.send(Request{state, 1});
    co_await task;
    auto job = db->run([state](Connection &c) { return c.count(); });
    co_await job;
    co_await std::move(task);
    co_await client.wait(QDeadlineTimer(timeout));
    // co_await client.send(Request{state, 1}); in a comment
    const QString text = u"co_await client.send(Request{state, 1})"_s;
    co_await QtConcurrent::run([]() -> int { return 1; });
    co_await PendingOpen::Awaiter{pending.get()};
    if (!co_await waitForActivity(deadline) && !aborted) {
        co_return;
    }
    while (auto chunk = co_await source()) {
        consume(chunk, [state] { state->touch(); });
    }
    co_await client.send(values[index]);
}
